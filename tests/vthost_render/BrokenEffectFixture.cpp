// Effects that filter as Tonvane does and then break one host rule, so that
// the tests see vthost render report each. Built once per FIXTURE_FAULT:
//   1 makes a handle at every AudioSetup and never disposes of it;
//   2 leaves the last output sample of every AudioRender unwritten (int16);
//   3 writes one sample past the end of every AudioRender's output;
//   4 answers every AudioRender with ErrBadArgument.
#include <cstring>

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
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, output, extra);
    const std::size_t sampleBytes = std::size_t(out->destSound.bytesPerSample);
    const std::size_t outputBytes = std::size_t(out->durationSamples) * std::size_t(out->destSound.channelCount) * sampleBytes;
    auto* data = static_cast<unsigned char*>(out->destSound.data);
#if FIXTURE_FAULT == 1
    if (command == CmdAudioSetup) in->utils->newHandle(64);
#elif FIXTURE_FAULT == 2
    const int16_t unwritten = INT16_MIN;  // the host's poison value for int16
    if (command == CmdAudioRender && outputBytes > 0 && sampleBytes == 2)
        std::memcpy(data + outputBytes - 2, &unwritten, 2);
#elif FIXTURE_FAULT == 3
    if (command == CmdAudioRender) std::memset(data + outputBytes, 0, sampleBytes);
#elif FIXTURE_FAULT == 4
    if (command == CmdAudioRender) return ErrBadArgument;
#endif
    (void)data;
    (void)outputBytes;
    return result;
}
