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
    uint8_t defaultValue;
    uint8_t pad[3];
    const char *label;        /* text beside the box; the host reads it from there */
} CheckBoxValue;

typedef struct FloatSliderValue {
    double value;
    double reserved;          /* always 0 */
    char valueDescription[VT_PARAM_DESCRIPTION_SIZE];
    float validMin;
    float validMax;
    float sliderMin;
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
    uint32_t id;
    uint32_t uiFlags;
    uint16_t uiWidth;
    uint16_t uiHeight;
    uint32_t type;
    char name[VT_PARAM_NAME_SIZE];
    uint32_t flags;
    uint32_t reserved;
    ParamValue u;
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

/* Each entry is the address of one ParamRecord. With AudioRender the list has
 * 2 x numParams entries: values at the input span's start, then at its end. */
typedef ParamRecord **ParamList;

/* Custom UI registration, passed once to registerUi after the parameters. */
enum { CustomUiEventsEffectControls = 4u };

typedef struct CustomUiInfo {
    uint32_t reserved;
    uint32_t eventFlags;
    uint32_t more[8];
} CustomUiInfo;

VT_STATIC_ASSERT(sizeof(CustomUiInfo) == 40, "CustomUiInfo size");

#endif
