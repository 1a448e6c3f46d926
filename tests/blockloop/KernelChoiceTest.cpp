// The choice of kernel: AVX2 exactly where the processor and the system
// report it usable (as a table of reports, and on this machine against the
// compiler's own runtime), the baseline when TONVANE_FILTER_KERNEL is
// "sse2", and one choice per run, made with the run's buffers, that later
// renders keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoopRig.h"
#include "dsp/FilterState.h"
#include "dsp/KernelChoice.h"
#include "testkit/EffectInstance.h"

namespace blockloop {
namespace {

constexpr const char* kVariable = "TONVANE_FILTER_KERNEL";

// Sets the variable (nullptr: removes it) for the scope's lifetime, and
// gives back what the process had.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const char* value)
    {
        const char* before = std::getenv(kVariable);
        had_ = before != nullptr;
        if (had_) before_ = before;
        set(value);
    }
    ~EnvironmentScope() { set(had_ ? before_.c_str() : nullptr); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

    static void set(const char* value)
    {
#ifdef _WIN32
        // An empty value removes a variable here, so "" is set as a space.
        _putenv_s(kVariable, value == nullptr ? "" : (*value == '\0' ? " " : value));
#else
        if (value == nullptr)
            unsetenv(kVariable);
        else
            setenv(kVariable, value, 1);
#endif
    }

private:
    bool had_ = false;
    std::string before_;
};

tonvane::FilterKernel chosenHere() { return tonvane::cpuRunsAvx2() ? tonvane::kKernelAvx2 : tonvane::kKernelSse2; }

TEST(KernelChoiceTest, FindsAvx2WhereTheCompilersRuntimeDoes)
{
    __builtin_cpu_init();
    EXPECT_EQ(tonvane::cpuRunsAvx2(), __builtin_cpu_supports("avx2") != 0);
}

// The processor's and the system's answers as their manuals number the bits:
// leaf 1 ECX bit 27 OSXSAVE and bit 28 AVX, XCR0 bit 1 XMM and bit 2 YMM
// state, leaf 7 EBX bit 5 AVX2.
constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint64_t kXmm = 1u << 1;
constexpr uint64_t kYmm = 1u << 2;
constexpr uint32_t kAvx2 = 1u << 5;
constexpr tonvane::ProcessorReport kHasAvx2{kOsxsave | kAvx, kXmm | kYmm, kAvx2};
constexpr tonvane::ProcessorReport kNoAvx2{kOsxsave | kAvx, kXmm | kYmm, 0};

// AVX2 runs only where the processor has AVX and AVX2, the system uses
// xgetbv and saves both the XMM and the YMM state; other bits change nothing.
TEST(KernelChoiceTest, RunsAvx2WhereProcessorAndSystemBothSaySo)
{
    struct Case {
        const char* machine;
        tonvane::ProcessorReport report;
        bool avx2;
    };
    const Case cases[] = {
        {"AVX2, XMM and YMM saved", kHasAvx2, true},
        {"x87 state saved too", {kOsxsave | kAvx, 0x7, kAvx2}, true},
        {"every bit set", {~0u, ~uint64_t(0), ~0u}, true},
        {"no OSXSAVE", {kAvx, kXmm | kYmm, kAvx2}, false},
        {"no AVX", {kOsxsave, kXmm | kYmm, kAvx2}, false},
        {"leaf 1 with every bit but OSXSAVE", {~kOsxsave, kXmm | kYmm, kAvx2}, false},
        {"leaf 1 with every bit but AVX", {~kAvx, kXmm | kYmm, kAvx2}, false},
        {"YMM state not saved", {kOsxsave | kAvx, kXmm, kAvx2}, false},
        {"XMM state not saved", {kOsxsave | kAvx, kYmm, kAvx2}, false},
        {"XCR0 with every bit but YMM", {kOsxsave | kAvx, ~kYmm, kAvx2}, false},
        {"no AVX2", kNoAvx2, false},
        {"leaf 7 with every bit but AVX2", {kOsxsave | kAvx, kXmm | kYmm, ~kAvx2}, false},
        {"nothing", {0, 0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tonvane::runsAvx2(c.report), c.avx2) << c.machine;
}

// The channel count and the variable decide before the processor is asked:
// fewer channels than the AVX2 kernel takes, or "sse2" exactly, take the
// baseline without asking; everything else takes what the processor runs.
TEST(KernelChoiceTest, TheChoiceIsAFunctionOfChannelsVariableAndProcessor)
{
    constexpr int32_t kFewest = tonvane::kAvx2FewestChannels;
    struct Case {
        int32_t channels;
        const char* forced;  // nullptr: not set
        tonvane::ProcessorReport report;
        tonvane::FilterKernel kernel;
        bool asks;
    };
    const Case cases[] = {
        {1, nullptr, kHasAvx2, tonvane::kKernelSse2, false},
        {kFewest - 1, nullptr, kHasAvx2, tonvane::kKernelSse2, false},
        {kFewest, nullptr, kHasAvx2, tonvane::kKernelAvx2, true},
        {kFewest, nullptr, kNoAvx2, tonvane::kKernelSse2, true},
        {8, nullptr, kHasAvx2, tonvane::kKernelAvx2, true},
        {INT32_MAX, nullptr, kHasAvx2, tonvane::kKernelAvx2, true},
        {8, "sse2", kHasAvx2, tonvane::kKernelSse2, false},
        {kFewest, "sse2", kHasAvx2, tonvane::kKernelSse2, false},
        {kFewest - 1, "sse2", kHasAvx2, tonvane::kKernelSse2, false},
        {8, "avx2", kHasAvx2, tonvane::kKernelAvx2, true},
        {8, "avx2", kNoAvx2, tonvane::kKernelSse2, true},
        {8, "", kHasAvx2, tonvane::kKernelAvx2, true},
        {8, "SSE2", kHasAvx2, tonvane::kKernelAvx2, true},
        {8, "sse2 ", kHasAvx2, tonvane::kKernelAvx2, true},
        {8, "sse", kHasAvx2, tonvane::kKernelAvx2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " ch, " << (c.forced == nullptr ? "(not set)" : c.forced)
                                          << ", AVX2 " << (c.report.leaf7Ebx != 0 ? "reported" : "not reported"));
        int asked = 0;
        const tonvane::FilterKernel kernel = tonvane::kernelFor(c.channels, c.forced, [&] {
            ++asked;
            return c.report;
        });
        EXPECT_EQ(kernel, c.kernel);
        EXPECT_EQ(asked, c.asks ? 1 : 0);
    }
}

TEST(KernelChoiceTest, OnlySse2InTheEnvironmentForcesTheBaseline)
{
    struct Case {
        const char* value;  // nullptr: not set
        bool baseline;
    };
    const Case cases[] = {{nullptr, false}, {"sse2", true}, {"avx2", false}, {"", false}, {"SSE2", false}, {"sse", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(not set)" : c.value);
        EnvironmentScope scope(c.value);
        EXPECT_EQ(tonvane::chooseFilterKernel(8), c.baseline ? tonvane::kKernelSse2 : chosenHere());
    }
}

// One or two channels run in SSE2 registers on every machine: their runs
// take the baseline without asking the processor, whatever the environment.
TEST(KernelChoiceTest, FewerChannelsThanTheAvx2KernelTakesRunTheBaseline)
{
    for (const char* value : {static_cast<const char*>(nullptr), "sse2", "avx2"}) {
        EnvironmentScope scope(value);
        for (int32_t channels = 1; channels < tonvane::kAvx2FewestChannels; ++channels)
            EXPECT_EQ(tonvane::chooseFilterKernel(channels), tonvane::kKernelSse2) << channels;
        EXPECT_EQ(tonvane::chooseFilterKernel(tonvane::kAvx2FewestChannels),
                  value != nullptr && std::string(value) == "sse2" ? tonvane::kKernelSse2 : chosenHere());
    }
}

// A run's first render chooses; the later renders of the run keep the
// choice whatever the environment says meanwhile; the next run chooses anew.
TEST(KernelChoiceTest, EachRunChoosesOnceWithItsBuffers)
{
    testkit::EffectInstance effect;
    ASSERT_EQ(effect.setUp(), ErrNone);
    hostsim::Session& session = effect.session;

    constexpr int32_t kFrames = 3000;
    const int channels = 6;
    std::vector<int16_t> input(std::size_t(kFrames) * channels, 1000);
    std::vector<int16_t> output(input.size());
    SoundDesc sound{};
    sound.sampleRate = 44100.0;
    sound.channelCount = int16_t(channels);
    sound.format = hostsim::soundFormatOf(SampleType::Int16);
    sound.bytesPerSample = hostsim::bytesPerSampleOf(SampleType::Int16);
    session.setSounds(sound, input.data(), sound, output.data());
    session.setQuality(0);
    auto kernel = [&] { return static_cast<tonvane::FilterState*>(*session.frameData())->kernel; };

    struct Run {
        const char* first;  // the environment at the run's first render
        const char* later;  // and at its second
    };
    const Run runs[] = {{"sse2", nullptr}, {nullptr, "sse2"}, {"sse2", "sse2"}};
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.first == nullptr ? "(not set)" : run.first) + " then " +
                     (run.later == nullptr ? "(not set)" : run.later));
        const tonvane::FilterKernel expected = run.first != nullptr ? tonvane::kKernelSse2 : chosenHere();
        ASSERT_EQ(session.audioSetup(0, kFrames), ErrNone);
        {
            EnvironmentScope scope(run.first);
            ASSERT_EQ(session.audioRender(0, kFrames / 2, 0, kFrames / 2), ErrNone);
            EXPECT_EQ(kernel(), expected);
        }
        {
            EnvironmentScope scope(run.later);
            ASSERT_EQ(session.audioRender(kFrames / 2, kFrames / 2, kFrames / 2, kFrames / 2), ErrNone);
            EXPECT_EQ(kernel(), expected);
        }
        ASSERT_EQ(session.audioSetdown(), ErrNone);
    }
    ASSERT_EQ(session.sequenceSetdown(), ErrNone);
    ASSERT_EQ(session.globalSetdown(), ErrNone);
}

}  // namespace
}  // namespace blockloop
