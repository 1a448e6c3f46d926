// A library that carries the registration resource but exports only
// FilterMain: vthost must report the missing PluginDataEntryFunction.
#include "veltrane/VeltraneHost.h"

#if defined(_WIN32)
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FIXTURE_EXPORT int32_t FilterMain(int32_t, InData*, OutData*, ParamList, void*, void*) { return ErrNone; }
