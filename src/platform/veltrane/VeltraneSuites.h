/* Veltrane host interface: the host suites an effect acquires through the
 * suite broker, and the custom UI event block.
 *
 * Each suite is a table of functions; an effect acquires it by name and
 * version and must release it in the same command. Every function answers
 * ErrNone or an error code. */
#ifndef VELTRANE_SUITES_H
#define VELTRANE_SUITES_H

#include "VeltraneHost.h"
#include "../canvora/CanvoraTypes.h"

/* ---- KX Param Utils Suite, version 3 ---- */
#define VT_PARAM_UTILS_SUITE "KX Param Utils Suite"
#define VT_PARAM_UTILS_SUITE_VERSION 3

/* Opaque description of a parameter state; its content belongs to the host. */
typedef struct ParamStateToken { uint8_t bytes[16]; } ParamStateToken;
VT_STATIC_ASSERT(sizeof(ParamStateToken) == 16, "ParamStateToken size");

/* Index passed to captureParamState to describe every parameter at once. */
#define VT_PARAM_INDEX_ALL (-2)

/* [any command of an instance] effect is InData effectRef; the outputs are
 * the caller's memory. */
typedef struct ParamUtilsSuite3 {
    /* Number of keyframes of parameter index, into *count. */
    int32_t (*keyframeCount)(VtEffectRef effect, int32_t index, int32_t *count);
    /* Writes into *token a description of the parameters' values and
     * keyframes. index VT_PARAM_INDEX_ALL covers all; start and duration may
     * be null. */
    int32_t (*captureParamState)(VtEffectRef effect, int32_t index, const void *start,
                                 const void *duration, ParamStateToken *token);
    /* *same becomes non-zero exactly when both tokens describe one state; a
     * token of zeros compares as different from every token captureParamState
     * writes. */
    int32_t (*compareParamStates)(VtEffectRef effect, const ParamStateToken *first,
                                  const ParamStateToken *second, uint8_t *same);
} ParamUtilsSuite3;

/* ---- KX Effect Custom UI Suite, version 1 ---- */
#define VT_CUSTOM_UI_SUITE "KX Effect Custom UI Suite"
#define VT_CUSTOM_UI_SUITE_VERSION 1

/* The host's record of one UI context; host memory, read only, valid for
 * the Event command that passes it. */
enum { WindowKindComposition = 1, WindowKindEffectControls = 2 };
typedef struct UiContext {
    uint32_t magic;           /* the host's own */
    uint32_t windowKind;      /* WindowKind*: the window the event comes from */
    uint32_t reserved[2];
} UiContext;
typedef UiContext *UiContextHandle;

typedef struct CustomUiSuite1 {
    /* [Event] The drawing reference of a UI context, into *drawing; valid
     * for the command, and possibly null on success (then nothing can be
     * drawn). */
    int32_t (*getDrawingRef)(UiContextHandle context, CanvoraDrawingRef *drawing);
} CustomUiSuite1;

/* ---- KX Effect Custom UI Overlay Theme Suite, version 1 ---- */
#define VT_OVERLAY_THEME_SUITE "KX Effect Custom UI Overlay Theme Suite"
#define VT_OVERLAY_THEME_SUITE_VERSION 1

/* [Event] The theme's values, into the caller's memory. */
typedef struct OverlayThemeSuite1 {
    /* Foreground colour for custom UIs, components 0.0 to 1.0. */
    int32_t (*getForegroundColour)(CanvasColour *colour);
    /* Shadow colour for custom UIs, components 0.0 to 1.0. */
    int32_t (*getShadowColour)(CanvasColour *colour);
    /* Stroke width for custom UIs, in panel pixels, 0.0 or more. */
    int32_t (*getStrokeWidth)(float *width);
} OverlayThemeSuite1;

/* ---- Custom UI events (CmdEvent) ---- */
enum { EventKindNewContext = 2, EventKindDraw = 4 };
enum { EventAreaControl = 2 };

typedef struct EventRect { int32_t left, top, right, bottom; } EventRect;

/* [Event] The extra argument of FilterMain: host memory, valid until the
 * command returns; the effect writes only eventOutFlags. */
typedef struct EventBlock {
    UiContextHandle context;  /* the UI context the event belongs to; may be null */
    uint32_t kind;            /* EventKind* */
    uint32_t area;            /* EventArea*: the part of the effect's UI concerned */
    EventRect controlFrame;   /* the control's position in panel pixels (left and top are read) */
    uint32_t eventOutFlags;   /* set to 1 by the effect when it served a draw */
    uint32_t reserved;
} EventBlock;

VT_STATIC_ASSERT(offsetof(EventBlock, kind) == 8, "EventBlock layout");
VT_STATIC_ASSERT(offsetof(EventBlock, controlFrame) == 16, "EventBlock layout");
VT_STATIC_ASSERT(offsetof(EventBlock, eventOutFlags) == 32, "EventBlock layout");

#endif
