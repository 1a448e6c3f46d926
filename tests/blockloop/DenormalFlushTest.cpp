// Flushing subnormals in the block loop. After a signal, silence lets the
// filter states decay into the subnormal range; the straightforward loop,
// run here in the test's own floating-point mode (no flush), keeps them
// there, the block loop flushes them to zero for the integer formats.
// Signal, long silence, signal: the integer samples must come out the same
// bit for bit, the states may differ only in values far below the normal
// range and must agree again once the signal is back. Float32 is not
// flushed and must agree everywhere, states included; and a flushed float32
// render would not, which is why. The caller's MXCSR comes back after every
// way out of the loop, and the host's callbacks see the caller's mode.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <limits>

#include "LoopRig.h"
#include "dsp/DenormalFlush.h"

namespace blockloop {
namespace {

constexpr double kRate = 44100.0;
constexpr unsigned kControlBits = ~tonvane::kMxcsrExceptionFlags & 0xffffu;

bool hasSubnormal(const std::vector<double>& values)
{
    for (double v : values) {
        if (std::fpclassify(v) == FP_SUBNORMAL) return true;
    }
    return false;
}

// Loud noise in a sample format; silence is all zero bytes.
std::vector<unsigned char> noise(SampleType format, int channels, int32_t frames, uint64_t seed)
{
    std::vector<unsigned char> bytes(std::size_t(frames * channels * hostsim::bytesPerSampleOf(format)));
    uint64_t random = seed;
    const std::size_t samples = bytes.size() / std::size_t(hostsim::bytesPerSampleOf(format));
    for (std::size_t i = 0; i < samples; ++i) {
        const double x = uniform(random, -0.9, 0.9);
        if (format == SampleType::Float32) {
            const float f = float(x);
            std::memcpy(&bytes[i * 4], &f, 4);
        } else if (format == SampleType::Int16) {
            const int16_t v = int16_t(x * 32767.0);
            std::memcpy(&bytes[i * 2], &v, 2);
        } else {
            bytes[i] = static_cast<unsigned char>(int8_t(x * 127.0));
        }
    }
    return bytes;
}

// Three steady bands whose states fall into the subnormal range within a
// few thousand frames of silence. (A band low in frequency has a pole close
// to 1 and takes many seconds.)
tonvane::BandSettings steadyBands()
{
    tonvane::BandSettings s{};
    const double frequency[3] = {5000.0, 8000.0, 11000.0};
    const double bandwidth[3] = {40.0, 60.0, 30.0};
    const double boostCut[3] = {60.0, -80.0, 90.0};
    for (int b = 0; b < 3; ++b) {
        s.enabled[b] = true;
        s.frequency[b] = frequency[b];
        s.bandwidth[b] = bandwidth[b];
        s.boostCut[b] = boostCut[b];
    }
    return s;
}

class DenormalFlushTest : public KernelLoopTest {
protected:
    // Signal, 60 chunks of 2048 frames of silence, signal, through both
    // loops, chunk by chunk. Checks every chunk's output and states; reports
    // whether the straightforward loop's state held subnormals at a chunk's
    // end and whether the two states ever differed.
    void signalSilenceSignal(SampleType format, bool* straightSubnormal, bool* statesDiffered)
    {
        const int channels = 2;
        const double top = tonvane::renderTopFrequency(kRate);
        const tonvane::BandSettings settings = steadyBands();
        StateHandle block(in, channels, kernel());
        StateHandle straight(in, channels);
        for (int b = 0; b < 3; ++b) {
            tonvane::designCurrentBand(&in, top, settings, b, &block->coefficients[b]);
            straight->coefficients[b] = block->coefficients[b];
        }
        constexpr int32_t kChunk = 2048;
        const std::vector<unsigned char> loud = noise(format, channels, kChunk, 5);
        const std::vector<unsigned char> quiet(loud.size(), 0);
        *straightSubnormal = false;
        *statesDiffered = false;
        int32_t at = 0;
        for (int chunk = 0; chunk < 64; ++chunk) {
            SCOPED_TRACE(chunk);
            const bool signal = chunk < 2 || chunk >= 62;
            const std::vector<unsigned char>& input = signal ? loud : quiet;
            std::vector<unsigned char> a(input.size());
            std::vector<unsigned char> b(input.size());
            tonvane::BandSettings sa = settings;
            tonvane::BandSettings sb = settings;
            ASSERT_EQ(runLoop(Loop::Block, format, in, at, kChunk, at, top, sa, block.get(), input.data(), a.data()), ErrNone);
            ASSERT_EQ(runLoop(Loop::Straight, format, in, at, kChunk, at, top, sb, straight.get(), input.data(), b.data()), ErrNone);
            at += kChunk;
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0) << "output differs";

            const std::vector<double> x = block.values();
            const std::vector<double> y = straight.values();
            *straightSubnormal = *straightSubnormal || hasSubnormal(y);
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (std::memcmp(&x[i], &y[i], sizeof(double)) == 0) continue;
                *statesDiffered = true;
                // Only values far below the normal range may differ.
                ASSERT_LT(std::fabs(x[i]), 0x1.0p-1000) << i;
                ASSERT_LT(std::fabs(y[i]), 0x1.0p-1000) << i;
            }
        }
        // The signal is back: the states agree again.
        EXPECT_TRUE(sameBits(block.values(), straight.values()));
        EXPECT_EQ(std::memcmp(block.values().data(), straight.values().data(),
                              block.values().size() * sizeof(double)),
                  0);
    }
};

TEST_P(DenormalFlushTest, IntegerSamplesAreTheSameAndOnlySubnormalStatesDiffer)
{
    for (SampleType format : {SampleType::Int16, SampleType::Int8}) {
        SCOPED_TRACE(hostsim::sampleTypeName(format));
        bool straightSubnormal = false;
        bool statesDiffered = false;
        signalSilenceSignal(format, &straightSubnormal, &statesDiffered);
        // The silence did reach the subnormal range, and the flush changed the states there.
        EXPECT_TRUE(straightSubnormal);
        EXPECT_TRUE(statesDiffered);
    }
}

TEST_P(DenormalFlushTest, Float32IsNotFlushedAndAgreesEverywhere)
{
    bool straightSubnormal = false;
    bool statesDiffered = false;
    signalSilenceSignal(SampleType::Float32, &straightSubnormal, &statesDiffered);
    EXPECT_TRUE(straightSubnormal);
    EXPECT_FALSE(statesDiffered);
}

// Why float32 runs unflushed: with the flush, the decay into silence gives
// other float samples (zeros of the other sign, float subnormals flushed).
class FlushedFloat32Test : public HostedLoopTest {};

TEST_F(FlushedFloat32Test, AFlushedFloat32RenderWouldChangeSamples)
{
    const int channels = 2;
    const double top = tonvane::renderTopFrequency(kRate);
    const tonvane::BandSettings settings = steadyBands();
    StateHandle flushed(in, channels);
    StateHandle plain(in, channels);
    for (int b = 0; b < 3; ++b) {
        tonvane::designCurrentBand(&in, top, settings, b, &flushed->coefficients[b]);
        plain->coefficients[b] = flushed->coefficients[b];
    }
    constexpr int32_t kFrames = 40000;
    std::vector<unsigned char> input(std::size_t(kFrames) * channels * 4, 0);
    const std::vector<unsigned char> loud = noise(SampleType::Float32, channels, 2048, 5);
    std::memcpy(input.data(), loud.data(), loud.size());
    std::vector<unsigned char> a(input.size());
    std::vector<unsigned char> b(input.size());
    tonvane::BandSettings sa = settings;
    tonvane::BandSettings sb = settings;
    {
        tonvane::DenormalFlushScope flush;
        runLoop(Loop::Straight, SampleType::Float32, in, 0, kFrames, 0, top, sa, flushed.get(), input.data(), a.data());
    }
    runLoop(Loop::Straight, SampleType::Float32, in, 0, kFrames, 0, top, sb, plain.get(), input.data(), b.data());
    EXPECT_NE(std::memcmp(a.data(), b.data(), a.size()), 0);
}

TEST(DenormalFlushScopeTest, SetsFlushBitsAndGivesBackTheCallersMode)
{
    const unsigned original = _mm_getcsr();
    // A caller with rounding toward minus infinity and no exception flags.
    const unsigned caller = (original & ~(0x6000u | tonvane::kMxcsrExceptionFlags)) | 0x2000u;
    _mm_setcsr(caller);
    {
        tonvane::DenormalFlushScope flush;
        const unsigned inside = _mm_getcsr();
        EXPECT_EQ(inside & (tonvane::kMxcsrFlushToZero | tonvane::kMxcsrDenormalsAreZero),
                  tonvane::kMxcsrFlushToZero | tonvane::kMxcsrDenormalsAreZero);
        EXPECT_EQ(inside & 0x6000u, 0x2000u);
        volatile double tiny = 0x1.0p-1000;
        volatile double smaller = tiny * 0x1.0p-60;  // underflows: flushed to zero
        EXPECT_EQ(smaller, 0.0);
    }
    const unsigned after = _mm_getcsr();
    _mm_setcsr(original);
    EXPECT_EQ(after & kControlBits, caller & kControlBits);
    // The underflow the arithmetic raised stays raised.
    EXPECT_NE(after & 0x0010u, 0u);
}

// The caller's MXCSR, read in a maths callback and in reportProgress.
unsigned gMathsMode = 0;
double (*gCos)(double) = nullptr;
double recordingCos(double x)
{
    gMathsMode = _mm_getcsr() & kControlBits;
    return gCos(x);
}

TEST_P(DenormalFlushTest, TheCallersModeComesBackOnEveryPathAndReachesTheCallbacks)
{
    const double top = tonvane::renderTopFrequency(kRate);
    UtilCallbacks utils = *in.utils;
    gCos = utils.cos;
    utils.cos = recordingCos;
    in.utils = &utils;
    unsigned progressMode = 0;
    uint64_t reports = 0;
    uint64_t stopAt = 0;
    host.interactCalls().setProgressResponder([&](int32_t, int32_t, uint64_t) {
        progressMode = _mm_getcsr() & kControlBits;
        return ++reports == stopAt ? -3 : 0;
    });

    const unsigned original = _mm_getcsr();
    struct Case {
        const char* name;
        bool moving;
        uint64_t stopAt;  // report answering non-zero; 0 none
        int32_t frames;
    };
    const Case cases[] = {{"steady, to the end", false, 0, 5000},
                          {"moving, to the end", true, 0, 5000},
                          {"steady, stopped by progress", false, 2, 5000},
                          {"moving, stopped by progress", true, 3, 5000},
                          {"no frames", false, 0, 0}};
    const unsigned callers[] = {original & ~0x6000u, (original & ~0x6000u) | 0x4000u};
    for (const Case& c : cases) {
        for (SampleType format : hostsim::kSampleTypes) {
            for (unsigned caller : callers) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << hostsim::sampleTypeName(format) << ", caller "
                                                  << std::hex << caller);
                StateHandle state(in, 2, kernel());
                tonvane::BandSettings settings = steadyBands();
                if (c.moving) settings.frequencyStep[1] = 0.25;
                for (int b = 0; b < 3; ++b) tonvane::designCurrentBand(&in, top, settings, b, &state->coefficients[b]);
                std::vector<unsigned char> input = noise(format, 2, c.frames, 9);
                std::vector<unsigned char> output(input.size());
                reports = 0;
                stopAt = c.stopAt;
                gMathsMode = progressMode = 0xffffffffu;
                _mm_setcsr(caller);
                const int32_t result = runLoop(Loop::Block, format, in, 0, c.frames, 0, top, settings,
                                               state.get(), input.data(), output.data());
                const unsigned after = _mm_getcsr();
                _mm_setcsr(original);
                EXPECT_EQ(result, c.stopAt != 0 ? -3 : ErrNone);
                EXPECT_EQ(after & kControlBits, caller & kControlBits);
                if (c.frames > 0) {
                    EXPECT_EQ(progressMode, caller & kControlBits);
                }
                if (c.moving) {
                    EXPECT_EQ(gMathsMode, caller & kControlBits);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DenormalFlushTest, everyKernel(), kernelParamName);

}  // namespace
}  // namespace blockloop
