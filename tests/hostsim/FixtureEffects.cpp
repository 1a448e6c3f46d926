// Small libraries for the loader tests: built once per fixture macro.
#include <cstdint>

#include "veltrane/VeltraneHost.h"

#if defined(_WIN32)
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(FIXTURE_FILTER_MAIN)
FIXTURE_EXPORT int32_t FilterMain(int32_t command, InData*, OutData*, ParamList, void*, void*)
{
    // The offset shows that the call really ran in this library: command 4 comes back as 1004.
    return command + 1000;
}
#endif

#if defined(FIXTURE_DATA_ENTRY)
FIXTURE_EXPORT int32_t PluginDataEntryFunction(void* hostPtr, RegisterEffectFn registerEffect)
{
    // The host's answer is passed back unchanged, so a refusal by the host reaches the caller of
    // this function.
    return registerEffect(hostPtr, "$$$/Fixture/Name=Fixture", "TEST Fixture", "$$$/Fixture/Category=Tests",
                          "FilterMain", 0x65464B54u, 13, 15, 1);
}
#endif

// Depends on no fixture macro, so a build with neither entry point still yields a library that
// exports something.
FIXTURE_EXPORT int32_t fixtureUnrelatedExport() { return 0; }
