// The library's two exports. Nothing else leaves the library.
#include "host/Dispatch.h"
#include "host/EffectIdentity.h"

#if defined(_WIN32)
// C linkage keeps the exported names unmangled, so the host can find them by plain text.
#define TONVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define TONVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TONVANE_EXPORT int32_t PluginDataEntryFunction(void* hostPtr, RegisterEffectFn registerEffect)
{
    using namespace tonvane;
    // Without a callback there is nothing to register with, so the host gets an error code instead
    // of a call through null.
    if (registerEffect == nullptr) return ErrBadArgument;
    return registerEffect(hostPtr, kNameKey, kMatchName, kRegistrationCategoryKey, kEntryPointName,
                          kEffectKind, kInterfaceMajor, kInterfaceMinor, kRegistrationFlags);
}

// The name must stay equal to kEntryPointName, which registration hands to the host.
TONVANE_EXPORT int32_t FilterMain(int32_t command, InData* in, OutData* out, ParamList params,
                                  void* output, void* extra)
{
    return tonvane::dispatchCommand(command, in, out, params, output, extra);
}
