// What the tests of AudioRender at its edges share: one effect instance,
// single AudioRender commands sent straight to it over poisoned output
// buffers, and its frame state and feedback cache as it leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AudioHarness.h"
#include "EffectTest.h"

namespace audiotest {

inline constexpr BandPoint kOff{false, 1000.0, 20.0, 0.0};
inline constexpr char kOutOfMemoryText[] = "Tonvane could not allocate enough memory to render your request.";

inline bool allPoison(int16_t format, int16_t bytes, const std::vector<unsigned char>& buffer)
{
    const int64_t samples = int64_t(buffer.size() / std::size_t(bytes));
    return hostsim::countPoison(format, bytes, buffer.data(), buffer.size()) == samples;
}

// A layer of any (format, bytesPerSample), its bytes drawn at random but
// never equal to the poison, so that a copied sample is told from an
// unwritten one.
inline hostsim::LayerAudio anyLayer(int16_t format, int16_t bytes, int channels, int32_t frames)
{
    hostsim::LayerAudio layer;
    layer.channelCount = int16_t(channels);
    layer.format = format;
    layer.bytesPerSample = bytes;
    layer.samples.resize(std::size_t(frames) * layer.frameBytes());
    uint64_t state = 99;
    for (unsigned char& b : layer.samples) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        b = static_cast<unsigned char>(state >> 56);
    }
    for (std::size_t i = 0; i + std::size_t(bytes) <= layer.samples.size(); i += std::size_t(bytes)) {
        if (hostsim::isPoison(format, bytes, layer.samples.data() + i)) layer.samples[i] ^= 1;
    }
    return layer;
}

class RenderEdgeCaseTest : public EffectTest {
protected:
    // One AudioRender of frames [inStart, inStart + inDuration) of layer into
    // a poisoned output buffer for [outStart, outStart + outDuration), in the
    // run the last AudioSetup began.
    int32_t renderDirect(const hostsim::LayerAudio& layer, int32_t inStart, int32_t inDuration,
                         int32_t outStart, int32_t outDuration)
    {
        output = hostsim::poisonedBuffer(layer.format, layer.bytesPerSample,
                          std::size_t(outDuration > 0 ? outDuration : 0) * layer.frameBytes());
        effect.session.setSounds(layer.sound(), layer.samples.data() + std::size_t(inStart) * layer.frameBytes(),
                                 layer.sound(), output.data());
        return effect.session.audioRender(inStart, inDuration, outStart, outDuration);
    }

    // AudioSetup for the output span [start, start + duration) and one
    // AudioRender of the same frames: the render's result.
    int32_t setUpAndRender(const hostsim::LayerAudio& layer, int32_t start, int32_t duration)
    {
        const int32_t setup = effect.session.audioSetup(start, duration);
        EXPECT_EQ(setup, ErrNone);
        return setup != ErrNone ? setup : renderDirect(layer, start, duration, start, duration);
    }

    std::vector<unsigned char> output;
};

}  // namespace audiotest
