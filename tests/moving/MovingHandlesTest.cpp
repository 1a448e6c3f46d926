// The effect under a host that moves the content of every unlocked handle
// before each command and inside every newHandle, lockHandle of another
// handle and disposeHandle: renders (with and without the kept states) and
// draws give the same bytes, the same pictures and the same handle calls as
// under a host that never moves anything, and break no host rule. A stale
// content address is caught where the moving host can see it: natively as a
// write into the old place, under AddressSanitizer at the access itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "hostsim/RenderDriver.h"
#include "hostsim/drawing/DrawingService.h"
#include "hostsim/drawing/RecordingJson.h"
#include "params/ParamLayout.h"
#include "testkit/EffectInstance.h"
#include "vthost/validate/harness/Signals.h"

namespace {

using hostsim::HandleCall;
using vthost::validate::SampleFormat;

// What one instance's life gave: the renders' bytes, the drawing as JSON and
// every handle call, on a host that moves handles or not.
struct Life {
    std::vector<std::vector<unsigned char>> outputs;
    std::string drawing;
    std::vector<HandleCall> calls;
    uint64_t moved = 0;
    std::string problems;
};

Life live(bool moving, const hostsim::LayerAudio& layer, const std::vector<hostsim::RenderPlan>& plans)
{
    Life life;
    testkit::EffectInstance effect;
    hostsim::Host& host = effect.host;
    hostsim::Session& session = effect.session;
    hostsim::drawing::DrawingService drawing;
    drawing.install(host);
    host.handles().setMoving(moving);
    host.handles().recordCalls(true);
    const auto expectNone = [&](int32_t result, const char* what) {
        if (result != ErrNone) life.problems += std::string(what) + " returned " + std::to_string(result) + "\n";
    };
    expectNone(effect.setUp(), "Setting up");
    for (int band = 0; band < 3; ++band) {
        session.params().setValue(tonvane::paramBandSwitch(band), 1.0);
        session.params().setValue(tonvane::paramBandFrequency(band), 400.0 * (band + 1) * (band + 1));
        session.params().setValue(tonvane::paramBandBoost(band), band == 1 ? -60.0 : 70.0);
    }
    for (const hostsim::RenderPlan& plan : plans) {
        const hostsim::RenderReport report = hostsim::renderLayer(session, layer, plan);
        if (!report.clean()) life.problems += report.describe();
        life.outputs.push_back(report.output);
        expectNone(session.event(drawing.newDrawRequest(20, 30).block()), "Event");
    }
    expectNone(effect.setDown(), "Setting down");
    life.problems += effect.leftovers();
    if (!drawing.checkAllReturned()) life.problems += drawing.describeViolations();
    life.drawing = hostsim::drawing::recordingToJson(drawing.recording());
    life.calls = host.handles().callSequence();
    life.moved = host.handles().calls().moved;
    return life;
}

struct LifeCase {
    const char* name;
    SampleFormat format;
    int channels;
    std::vector<hostsim::RenderPlan> plans;
};

hostsim::RenderPlan plan(int32_t quality, int32_t spanFrames, hostsim::SpanOrder order, int32_t chunkFrames)
{
    hostsim::RenderPlan p;
    p.quality = quality;
    p.spanFrames = spanFrames;
    p.order = order;
    p.chunkFrames = chunkFrames;
    p.seed = 7;
    return p;
}

class MovingHandles : public ::testing::TestWithParam<LifeCase> {};

TEST_P(MovingHandles, GiveWhatAStillHostGives)
{
    const LifeCase& c = GetParam();
    vthost::validate::Random random(11);
    // Three seconds: quality 1 keeps states from the first second on.
    const hostsim::LayerAudio layer =
        vthost::validate::makeLayer(c.format, 44100.0, c.channels, 3 * 44100, vthost::validate::Signal::Tones, random);
    const Life still = live(false, layer, c.plans);
    const Life moving = live(true, layer, c.plans);

    EXPECT_EQ(still.problems, "");
    EXPECT_EQ(moving.problems, "");
    EXPECT_EQ(still.moved, 0u);
    EXPECT_GT(moving.moved, 0u);
    ASSERT_EQ(moving.outputs.size(), still.outputs.size());
    for (std::size_t i = 0; i < still.outputs.size(); ++i) EXPECT_TRUE(moving.outputs[i] == still.outputs[i]) << i;
    EXPECT_EQ(moving.drawing, still.drawing);
    EXPECT_TRUE(moving.calls == still.calls) << moving.calls.size() << " calls moving, " << still.calls.size()
                                             << " still";
}

using hostsim::SpanOrder;
constexpr SampleFormat kFloat32 = vthost::validate::kFloat32;
constexpr SampleFormat kInt16 = vthost::validate::kInt16;

INSTANTIATE_TEST_SUITE_P(
    Lives, MovingHandles,
    ::testing::Values(
        LifeCase{"VideoFrames", kFloat32, 2, {plan(0, 1470, SpanOrder::AsListed, 0)}},
        LifeCase{"Chunks", kInt16, 1, {plan(0, 4410, SpanOrder::AsListed, 300)}},
        // Spans in playback order keep states; shuffled ones continue from them.
        LifeCase{"KeptStates", kFloat32, 2,
                 {plan(1, 11025, SpanOrder::AsListed, 0), plan(1, 11025, SpanOrder::Random, 0)}},
        LifeCase{"KeptStatesAndPassThrough", kInt16, 2,
                 {plan(1, 22050, SpanOrder::Random, 1000), plan(-1, 44100, SpanOrder::AsListed, 0),
                  plan(1, 7000, SpanOrder::Random, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MovingHandlesKeptStates, AreCopiedSoTheCachePathRuns)
{
    // getHandleSize is called only where a kept state is copied: its
    // presence shows that the kept-states path ran under the moving host.
    vthost::validate::Random random(3);
    const hostsim::LayerAudio layer =
        vthost::validate::makeLayer(kFloat32, 44100.0, 2, 3 * 44100, vthost::validate::Signal::Tones, random);
    const Life moving = live(true, layer, {plan(1, 11025, SpanOrder::AsListed, 0), plan(1, 11025, SpanOrder::Random, 0)});
    std::size_t copies = 0;
    for (const HandleCall& call : moving.calls) copies += call.kind == HandleCall::Kind::Size;
    EXPECT_GT(copies, 0u);
    EXPECT_EQ(moving.problems, "");
}

// An effect that keeps a content address across a newHandle, then writes
// (or reads) through it.
enum class Stale { Write, Read };
Stale gStale = Stale::Write;
unsigned char gRead = 0;

int32_t keepsAStaleAddress(int32_t command, InData* in, OutData*, ParamList, void*, void*)
{
    if (command != CmdSequenceSetup) return ErrNone;
    VtHandle kept = in->utils->newHandle(32);
    auto* address = static_cast<unsigned char*>(*kept);
    VtHandle other = in->utils->newHandle(32);
    if (gStale == Stale::Write)
        address[3] = 42;
    else
        gRead = static_cast<volatile unsigned char*>(address)[3];
    in->utils->disposeHandle(other);
    in->utils->disposeHandle(kept);
    return ErrNone;
}

int32_t sendSequenceSetup(bool moving)
{
    hostsim::Host host;
    host.handles().setMoving(moving);
    hostsim::Session session(host, keepsAStaleAddress);
    const int32_t result = session.sequenceSetup();
    return result == ErrNone && host.violations().count(hostsim::ViolationKind::StaleWrite) == 1 ? 1 : 0;
}

#if HOSTSIM_ADDRESS_SANITIZER
TEST(MovingHandlesStaleAddress, IsReportedWhereItIsUsed)
{
    gStale = Stale::Write;
    EXPECT_DEATH(sendSequenceSetup(true), "use-after-poison");
    gStale = Stale::Read;
    EXPECT_DEATH(sendSequenceSetup(true), "use-after-poison");
    // A host that does not move hands out addresses that stay good.
    EXPECT_EQ(sendSequenceSetup(false), 0);
}
#else
TEST(MovingHandlesStaleAddress, WriteIsCaughtAndReadSeesTheRetiredBytes)
{
    gStale = Stale::Write;
    EXPECT_EQ(sendSequenceSetup(true), 1);
    EXPECT_EQ(sendSequenceSetup(false), 0);
    gStale = Stale::Read;
    gRead = 0;
    sendSequenceSetup(true);
    EXPECT_EQ(gRead, hostsim::HandleTable::kRetiredByte);
}
#endif

}  // namespace
