/* Canvora drawing service: the plain value types passed by address.
 * Plain C so that host-side and effect-side code of either language agree. */
#ifndef CANVORA_TYPES_H
#define CANVORA_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
#define CANVORA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define CANVORA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Components from 0.0 to 1.0. */
typedef struct CanvasColour { float red, green, blue, alpha; } CanvasColour;
/* Panel pixels. */
typedef struct CanvasPoint { float x, y; } CanvasPoint;
typedef struct CanvasRect { float left, top, width, height; } CanvasRect;

CANVORA_STATIC_ASSERT(sizeof(CanvasColour) == 16, "CanvasColour size");
CANVORA_STATIC_ASSERT(sizeof(CanvasPoint) == 8, "CanvasPoint size");
CANVORA_STATIC_ASSERT(sizeof(CanvasRect) == 16, "CanvasRect size");

/* The drawing service's handle for one UI context's drawing. Opaque. */
typedef struct CanvoraDrawingOpaque *CanvoraDrawingRef;

#endif
