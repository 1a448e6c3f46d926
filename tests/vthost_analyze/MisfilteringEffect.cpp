// Effects that draw their graph as Tonvane does but filter other than their
// parameters say, so that the tests see vthost analyze show the difference.
// Built once per FIXTURE_FAULT:
//   1 renders every band at 1.25 times its frequency setting;
//   2 adds 0.001 to every float output sample, so no response ever decays;
//   3 halves every second channel's float output samples.
#include <cstring>
#include <vector>

#include "host/Dispatch.h"
#include "host/EffectIdentity.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kParams = 14;
constexpr int kFrequencyIndex[] = {3, 7, 11};

}  // namespace

FIXTURE_EXPORT int32_t PluginDataEntryFunction(void* hostPtr, RegisterEffectFn registerEffect)
{
    using namespace tonvane;
    return registerEffect(hostPtr, kNameKey, kMatchName, kRegistrationCategoryKey, kEntryPointName, kEffectKind,
                          kInterfaceMajor, kInterfaceMinor, kRegistrationFlags);
}

FIXTURE_EXPORT int32_t FilterMain(int32_t command, InData* in, OutData* out, ParamList params, void* output,
                                  void* extra)
{
#if FIXTURE_FAULT == 1
    if (command == CmdAudioRender && params != nullptr) {
        // A copy of the list's records (start values, then end values), the frequencies moved.
        std::vector<ParamRecord> records(2 * kParams);
        std::vector<ParamRecord*> list(2 * kParams);
        for (int i = 0; i < 2 * kParams; ++i) {
            std::memcpy(&records[std::size_t(i)], params[i], sizeof(ParamRecord));
            list[std::size_t(i)] = &records[std::size_t(i)];
        }
        for (int half = 0; half < 2; ++half)
            for (int index : kFrequencyIndex) records[std::size_t(half * kParams + index)].u.floatSlider.value *= 1.25;
        return tonvane::dispatchCommand(command, in, out, list.data(), output, extra);
    }
#endif
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, output, extra);
#if FIXTURE_FAULT == 2
    if (command == CmdAudioRender && result == ErrNone && out->destSound.format == SoundFormatFloat) {
        auto* samples = static_cast<float*>(out->destSound.data);
        const std::size_t count = std::size_t(out->durationSamples) * std::size_t(out->destSound.channelCount);
        for (std::size_t i = 0; i < count; ++i) samples[i] += 0.001f;
    }
#elif FIXTURE_FAULT == 3
    if (command == CmdAudioRender && result == ErrNone && out->destSound.format == SoundFormatFloat) {
        auto* samples = static_cast<float*>(out->destSound.data);
        const std::size_t channels = std::size_t(out->destSound.channelCount);
        for (std::size_t i = 1; i < std::size_t(out->durationSamples) * channels; i += channels) samples[i] *= 0.5f;
    }
#endif
    return result;
}
