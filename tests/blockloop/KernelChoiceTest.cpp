// The choice of kernel: AVX2 exactly where the compiler's own runtime finds
// it usable, the baseline when TONVANE_FILTER_KERNEL is "sse2", and one
// choice per run, made with the run's buffers, that later renders keep.
#include <gtest/gtest.h>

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
