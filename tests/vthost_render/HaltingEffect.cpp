// The real effect, made to stop for good in its second AudioRender, once the
// first has written its output: the render tests end vthost there from
// outside, half-way through a file.
#include <unistd.h>

#include "host/Dispatch.h"
#include "host/EffectIdentity.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

FIXTURE_EXPORT int32_t PluginDataEntryFunction(void* hostPtr, RegisterEffectFn registerEffect)
{
    using namespace tonvane;
    return registerEffect(hostPtr, kNameKey, kMatchName, kRegistrationCategoryKey, kEntryPointName, kEffectKind,
                          kInterfaceMajor, kInterfaceMinor, kRegistrationFlags);
}

FIXTURE_EXPORT int32_t FilterMain(int32_t command, InData* in, OutData* out, ParamList params, void* output,
                                  void* extra)
{
    // One count per process: vthost loads the library once.
    static int renders = 0;
    if (command == CmdAudioRender && ++renders == 2)
        for (;;) pause();
    return tonvane::dispatchCommand(command, in, out, params, output, extra);
}
