/* Veltrane host interface: parameter declarations and values.
 *
 * A ParamRecord declares a parameter (through addParam) and later carries
 * its value (each ParamList entry points at one). The host stores values in
 * projects, so the field order and sizes are fixed. */
#ifndef VELTRANE_PARAMS_H
#define VELTRANE_PARAMS_H

#include "VeltraneBase.h"

/* Parameter type codes. */
enum { ParamTypeCheckBox = 4, ParamTypeNoValue = 9, ParamTypeFloatSlider = 10 };

/* ParamRecord.uiFlags: the effect draws the control itself. */
enum { ParamUiFlagCustomControl = 2u };

/* ParamRecord.flags. */
enum {
    ParamFlagCannotTimeVary = 0x2u,
    ParamFlagBandGroup = 0x20u   /* passed through to the host; the effect does not act on it */
};

/* FloatSliderValue.displayFlags. */
enum { ParamDisplayPlain = 0, ParamDisplayPercent = 1 };

#define VT_PARAM_NAME_SIZE 32
#define VT_PARAM_DESCRIPTION_SIZE 32

typedef struct CheckBoxValue {
    int32_t value;            /* 0 off, non-zero on */
    uint8_t defaultValue;     /* 0 or 1 */
    uint8_t pad[3];
    const char *label;        /* text beside the box, in the effect's memory; the host reads it from there */
} CheckBoxValue;

typedef struct FloatSliderValue {
    double value;             /* in the parameter's own unit, within validMin ... validMax */
    double reserved;          /* always 0 */
    char valueDescription[VT_PARAM_DESCRIPTION_SIZE];   /* terminated; "" for none */
    float validMin;           /* the range a value may take */
    float validMax;
    float sliderMin;          /* the range the slider shows, within the valid one */
    float sliderMax;
    float defaultValue;
    int16_t precision;        /* digits after the point */
    int16_t displayFlags;     /* ParamDisplayPlain or ParamDisplayPercent */
    uint32_t sliderFlags;     /* always 0 */
    float sliderTolerance;
} FloatSliderValue;

#define VT_PARAM_VALUE_SIZE 88

typedef union ParamValue {
    CheckBoxValue checkBox;
    FloatSliderValue floatSlider;
    uint8_t raw[VT_PARAM_VALUE_SIZE];
} ParamValue;

typedef struct ParamRecord {
    uint32_t id;              /* the host's identifier for the parameter; the effect declares 0 */
    uint32_t uiFlags;         /* ParamUiFlag* */
    uint16_t uiWidth;         /* the custom control's size in panel pixels */
    uint16_t uiHeight;
    uint32_t type;            /* ParamType*; says which member of u is meant */
    char name[VT_PARAM_NAME_SIZE];   /* terminated */
    uint32_t flags;           /* ParamFlag* */
    uint32_t reserved;
    ParamValue u;             /* the declaration's defaults; later the value */
} ParamRecord;

VT_STATIC_ASSERT(offsetof(ParamRecord, uiFlags) == 4, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, uiWidth) == 8, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, uiHeight) == 10, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, type) == 12, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, name) == 16, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, flags) == 48, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, reserved) == 52, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(ParamRecord, u) == 56, "ParamRecord layout");
VT_STATIC_ASSERT(offsetof(CheckBoxValue, defaultValue) == 4, "CheckBoxValue layout");
VT_STATIC_ASSERT(offsetof(CheckBoxValue, label) == 8, "CheckBoxValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, valueDescription) == 16, "FloatSliderValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, validMin) == 48, "FloatSliderValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, defaultValue) == 64, "FloatSliderValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, precision) == 68, "FloatSliderValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, displayFlags) == 70, "FloatSliderValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, sliderFlags) == 72, "FloatSliderValue layout");
VT_STATIC_ASSERT(offsetof(FloatSliderValue, sliderTolerance) == 76, "FloatSliderValue layout");
VT_STATIC_ASSERT(sizeof(ParamRecord) == 144, "ParamRecord size");

/* The instance's parameter values: each entry the address of one ParamRecord,
 * entry 0 the layer's input, then the parameters in declaration order; host
 * memory, valid until the command returns, read only.
 * [AudioRender] 2 x numParams entries: the values at the input span's first
 * frame, then at its end. [Event] numParams entries, the current values. */
typedef ParamRecord **ParamList;

/* Custom UI registration, passed once to registerUi after the parameters. */
enum { CustomUiEventsEffectControls = 4u };

typedef struct CustomUiInfo {
    uint32_t reserved;
    uint32_t eventFlags;      /* CustomUiEvents*: the windows whose events the effect takes */
    uint32_t more[8];         /* 0 */
} CustomUiInfo;

VT_STATIC_ASSERT(sizeof(CustomUiInfo) == 40, "CustomUiInfo size");

#endif
