// The sample formats the render filters: one record per format, which the
// kernels' conversions read.
//
// A float32 sample is widened exactly and narrowed back to the nearest
// float, with no clamp and no scale. An integer sample is scaled by
// kReadScale = 1/2^(bits-1); a result is clamped to -1 ... 1 (a NaN gives
// 0), scaled by kWriteScale = 2^(bits-1) - 1 and rounded half up,
// floor(v + 0.5). The two scales differ, so loud integer samples come out
// one step nearer zero even with every band off.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

namespace tonvane {

struct Float32Samples {
    using Sample = float;
    static constexpr int16_t kFormat = SoundFormatFloat;
    static constexpr bool kInteger = false;
};

struct Int16Samples {
    using Sample = int16_t;
    static constexpr int16_t kFormat = SoundFormatSignedInt;
    static constexpr bool kInteger = true;
    static constexpr double kReadScale = 3.0517578125e-05;
    static constexpr double kWriteScale = 32767.0;
};

struct Int8Samples {
    using Sample = int8_t;
    static constexpr int16_t kFormat = SoundFormatSignedInt;
    static constexpr bool kInteger = true;
    static constexpr double kReadScale = 0.0078125;
    static constexpr double kWriteScale = 127.0;
};

// Calls visit with the record of the format a sound description gives by
// its format and bytesPerSample, and returns true; false, with no call, for
// a pair the render does not take.
template <typename Visit>
bool withSampleFormat(int16_t format, int16_t bytesPerSample, Visit&& visit)
{
    auto is = [&](auto samples) {
        using F = decltype(samples);
        return format == F::kFormat && bytesPerSample == int16_t(sizeof(typename F::Sample));
    };
    if (is(Float32Samples{})) {
        visit(Float32Samples{});
    } else if (is(Int16Samples{})) {
        visit(Int16Samples{});
    } else if (is(Int8Samples{})) {
        visit(Int8Samples{});
    } else {
        return false;
    }
    return true;
}

}  // namespace tonvane
