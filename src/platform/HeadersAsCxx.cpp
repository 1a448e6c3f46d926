// Every header of the platform layer compiled as C++ with -pedantic, as
// HeadersAsC.c does for the plain-C ones as C.
#include "canvora/CanvoraObjects.h"
#include "canvora/CanvoraSuites.h"
#include "canvora/CanvoraTypes.h"
#include "tarvok/SmallBlockAllocator.h"
#include "veltrane/VeltraneBase.h"
#include "veltrane/VeltraneHost.h"
#include "veltrane/VeltraneParams.h"
#include "veltrane/VeltraneSuites.h"
#include "wend/WendExceptionReport.h"
#include "wend/WendUTF16.h"
