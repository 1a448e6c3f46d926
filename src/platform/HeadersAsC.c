/* Every header of the platform layer that says it is plain C, compiled as
 * C11 with -pedantic, so that the promise holds; the build fails otherwise.
 * The C++-only headers (the drawing service's suites and objects, the
 * maker's libraries) are not included. */
#include "canvora/CanvoraTypes.h"
#include "veltrane/VeltraneBase.h"
#include "veltrane/VeltraneHost.h"
#include "veltrane/VeltraneParams.h"
#include "veltrane/VeltraneSuites.h"

/* A use of each, so that the unit is not empty of code. */
size_t platformHeadersAsC(void)
{
    return sizeof(InData) + sizeof(OutData) + sizeof(ParamRecord) + sizeof(EventBlock) +
           sizeof(ParamUtilsSuite3) + sizeof(CanvasRect);
}
