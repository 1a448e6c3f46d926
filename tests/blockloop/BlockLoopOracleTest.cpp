// The render's block loop, with each kernel, against the straightforward
// loop, bit for bit:
// random band settings (steady, moving in any of their settings, off, out
// of range, NaN steps), every sample format, 1 to 8 channels, a warm-up
// before the output, a run cut into chunks of random length, progress
// answers that stop a chunk at any report, and NaN input. Compared after
// every chunk: the result, every output byte (also those a stop leaves
// unwritten), every double of the filter state, the coefficients, the
// settings as the loop left them, and the progress calls. NaN compares equal
// to NaN whatever its sign and payload (LoopRig.h says why).
//
// The straightforward loop runs in the test's floating-point mode, without
// flushing subnormals; the block loop flushes them for the integer formats.
// Nothing here comes near the subnormal range (the signals are loud and
// never silent for long), so the flush cannot show; what it changes is the
// subject of DenormalFlushTest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "LoopRig.h"

namespace blockloop {
namespace {

constexpr double kRate = 44100.0;

tonvane::BandSettings randomSettings(uint64_t& random, const bool (&enabled)[3], int32_t frames)
{
    tonvane::BandSettings s{};
    const double perFrame = 1.0 / double(frames);
    for (int b = 0; b < 3; ++b) {
        s.enabled[b] = enabled[b];
        const uint64_t r = nextRandom(random);
        s.frequency[b] = r % 17 == 0 ? uniform(random, 21609.0, 30000.0) : uniform(random, 1.0, 21609.0);
        if (r % 53 == 0) s.frequency[b] = -s.frequency[b];
        s.bandwidth[b] = uniform(random, 0.1, 99.0);
        s.boostCut[b] = r % 11 == 0 ? 0.0 : uniform(random, -100.0, 100.0);
        double* values[3] = {&s.frequency[b], &s.bandwidth[b], &s.boostCut[b]};
        double* steps[3] = {&s.frequencyStep[b], &s.bandwidthStep[b], &s.boostCutStep[b]};
        const double spans[3] = {4000.0, 40.0, 120.0};
        for (int i = 0; i < 3; ++i) {
            const uint64_t m = nextRandom(random) % 100;
            if (m < 30) {
                const double end = *values[i] + uniform(random, -spans[i], spans[i]);
                *steps[i] = (end - *values[i]) * perFrame;
            } else if (m < 32) {
                *steps[i] = std::numeric_limits<double>::quiet_NaN();
            } else {
                *steps[i] = 0.0;
            }
        }
    }
    return s;
}

void fillInput(uint64_t& random, SampleType format, std::vector<unsigned char>& bytes)
{
    const std::size_t samples = bytes.size() / std::size_t(hostsim::bytesPerSampleOf(format));
    for (std::size_t i = 0; i < samples; ++i) {
        const uint64_t r = nextRandom(random);
        if (format == SampleType::Float32) {
            float f = float(uniform(random, -1.3, 1.3));
            if (r % 997 == 0) f = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(bytes.data() + i * 4, &f, 4);
        } else if (format == SampleType::Int16) {
            const int16_t v = int16_t(r);
            std::memcpy(bytes.data() + i * 2, &v, 2);
        } else {
            bytes[i] = static_cast<unsigned char>(r);
        }
    }
}

class BlockLoopOracleTest : public KernelLoopTest {};

TEST_P(BlockLoopOracleTest, RandomRunsMatchTheStraightforwardLoopBitForBit)
{
    const double top = tonvane::renderTopFrequency(kRate);
    uint64_t random = 20240611;
    int stops = 0;
    int movingChunks = 0;
    for (int run = 0; run < 240; ++run) {
        const SampleType format = SampleType(run % 3);
        const int channels = 1 + int(nextRandom(random) % 8);
        const int bytes = hostsim::bytesPerSampleOf(format);
        const int32_t first = int32_t(nextRandom(random) % 12000) - 3000;
        const int32_t frames = 1 + int32_t(nextRandom(random) % 6000);
        const int32_t outStart = first + int32_t(nextRandom(random) % uint64_t(frames));
        bool enabled[3];
        for (bool& e : enabled) e = nextRandom(random) % 4 != 0;

        std::vector<unsigned char> input(std::size_t(frames) * std::size_t(channels) * std::size_t(bytes));
        fillInput(random, format, input);

        StateHandle block(in, channels, kernel());
        StateHandle straight(in, channels);
        tonvane::BandSettings initial = randomSettings(random, enabled, frames);
        for (int b = 0; b < 3; ++b) {
            tonvane::designCurrentBand(&in, top, initial, b, &block->coefficients[b]);
            straight->coefficients[b] = block->coefficients[b];
        }

        int32_t at = first;
        while (at < first + frames) {
            const int32_t left = first + frames - at;
            const int32_t chunk = nextRandom(random) % 3 == 0 ? left : 1 + int32_t(nextRandom(random) % uint64_t(left));
            const int32_t chunkOut = outStart > at ? (outStart < at + chunk ? outStart : at + chunk) : at;
            const tonvane::BandSettings settings = randomSettings(random, enabled, chunk);
            for (int b = 0; b < 3; ++b) movingChunks += tonvane::isMoving(settings, b) ? 1 : 0;
            const uint64_t stopAt = nextRandom(random) % 4 == 0 ? 1 + nextRandom(random) % 6 : 0;
            const int32_t stopAnswer = nextRandom(random) % 2 == 0 ? 4 : -7;
            const std::size_t frameBytes = std::size_t(channels) * std::size_t(bytes);
            const unsigned char* source = input.data() + std::size_t(at - first) * frameBytes;
            const std::size_t outSize = std::size_t(at + chunk - chunkOut) * frameBytes;

            std::vector<unsigned char> outputs[2];
            std::vector<hostsim::ProgressCall> progress[2];
            tonvane::BandSettings after[2] = {settings, settings};
            int32_t results[2];
            const Loop loops[2] = {Loop::Block, Loop::Straight};
            tonvane::FilterState* states[2] = {block.get(), straight.get()};
            for (int l = 0; l < 2; ++l) {
                outputs[l].assign(outSize + 1, 0xa5);
                host.interactCalls().clear();
                host.interactCalls().answerProgressAt(stopAt, stopAnswer);
                results[l] = runLoop(loops[l], format, in, at, chunk, chunkOut, top, after[l], states[l],
                                     source, outputs[l].data());
                progress[l] = host.interactCalls().progressCalls();
            }

            SCOPED_TRACE(::testing::Message() << "run " << run << ", " << hostsim::sampleTypeName(format) << ", "
                                              << channels << " ch, chunk " << at << "+" << chunk
                                              << " out from " << chunkOut << ", stop at report " << stopAt);
            ASSERT_EQ(results[0], results[1]);
            ASSERT_EQ(firstDifference(format, outputs[0], outputs[1]), -1);
            ASSERT_TRUE(sameBits(block.values(), straight.values()));
            ASSERT_TRUE(sameCoefficients(block->coefficients, straight->coefficients));
            ASSERT_EQ(std::memcmp(&after[0], &after[1], sizeof after[0]), 0);
            ASSERT_EQ(progress[0].size(), progress[1].size());
            for (std::size_t i = 0; i < progress[0].size(); ++i) {
                ASSERT_EQ(progress[0][i].done, progress[1][i].done);
                ASSERT_EQ(progress[0][i].total, progress[1][i].total);
            }
            if (results[0] != ErrNone) {
                ++stops;
                break;
            }
            at += chunk;
        }
    }
    // The cases reach what they are meant to.
    EXPECT_GT(stops, 10);
    EXPECT_GT(movingChunks, 100);
}

// Channel groups: full registers and a last group of fewer channels, for
// every channel count 1 to 8 and every set of enabled bands; each channel
// must come out as if it were filtered alone.
TEST_P(BlockLoopOracleTest, EveryChannelCountAndBandSetMatches)
{
    const double top = tonvane::renderTopFrequency(kRate);
    uint64_t random = 77;
    for (int channels = 1; channels <= 8; ++channels) {
        for (unsigned mask = 0; mask < 8; ++mask) {
            for (SampleType format : hostsim::kSampleTypes) {
                SCOPED_TRACE(::testing::Message() << channels << " ch, bands " << mask << ", "
                                                  << hostsim::sampleTypeName(format));
                const int32_t frames = 3000;
                std::vector<unsigned char> input(std::size_t(frames * channels * hostsim::bytesPerSampleOf(format)));
                fillInput(random, format, input);
                const bool enabled[3] = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
                tonvane::BandSettings settings = randomSettings(random, enabled, frames);
                StateHandle block(in, channels, kernel());
                StateHandle straight(in, channels);
                for (int b = 0; b < 3; ++b) {
                    tonvane::designCurrentBand(&in, top, settings, b, &block->coefficients[b]);
                    straight->coefficients[b] = block->coefficients[b];
                }
                std::vector<unsigned char> a(input.size(), 0x5a);
                std::vector<unsigned char> b(input.size(), 0x5a);
                tonvane::BandSettings sa = settings;
                tonvane::BandSettings sb = settings;
                ASSERT_EQ(runLoop(Loop::Block, format, in, 100, frames, 100, top, sa, block.get(), input.data(), a.data()), ErrNone);
                ASSERT_EQ(runLoop(Loop::Straight, format, in, 100, frames, 100, top, sb, straight.get(), input.data(), b.data()), ErrNone);
                ASSERT_EQ(firstDifference(format, a, b), -1);
                ASSERT_TRUE(sameBits(block.values(), straight.values()));
                ASSERT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlockLoopOracleTest, everyKernel(), kernelParamName);

}  // namespace
}  // namespace blockloop
