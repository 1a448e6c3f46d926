// Session: the handles the host takes back after each command, the checks it
// makes after every command, and the ParamList it passes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "hostsim/Session.h"

namespace hostsim {
namespace {

using Behaviour = std::function<int32_t(int32_t, InData*, OutData*, ParamList, void*, void*)>;
// The entry point is a plain function and cannot carry captures, so the lambda of the running test
// is kept here and scriptedEffect forwards to it. While it is empty, every command answers
// ErrNone.
Behaviour gBehaviour;

int32_t scriptedEffect(int32_t command, InData* in, OutData* out, ParamList params, void* output, void* extra)
{
    return gBehaviour ? gBehaviour(command, in, out, params, output, extra) : ErrNone;
}

// Hands its handles over the way the effect does.
int32_t handOverEffect(int32_t command, InData* in, OutData* out, ParamList, void*, void*)
{
    const UtilCallbacks* u = in->utils;
    switch (command) {
    // One handle stored in both structs. The other commands then clear it in both, in OutData only
    // or in InData only, so the host has to take a handle cleared on either side as gone.
    case CmdGlobalSetup: out->globalData = in->globalData = u->newHandle(8); break;
    case CmdGlobalSetdown:
        u->disposeHandle(in->globalData);
        out->globalData = in->globalData = nullptr;
        break;
    case CmdSequenceSetup: out->sequenceData = in->sequenceData = u->newHandle(16); break;
    case CmdSequenceSetdown:  // clears OutData's only
        u->disposeHandle(in->sequenceData);
        out->sequenceData = nullptr;
        break;
    case CmdAudioSetup:
        // A second AudioSetup without a setdown keeps the frame data it finds; a new handle here
        // would leak the old one.
        if (in->frameData == nullptr) out->frameData = in->frameData = u->newHandle(32);
        break;
    case CmdAudioRender:  // an unusable frame: disposed, InData's cleared
        // Quality 7 is merely the signal by which the test asks for the disposal during a render.
        if (in->quality == 7) {
            u->disposeHandle(in->frameData);
            in->frameData = nullptr;
        }
        break;
    case CmdAudioSetdown:  // clears InData's only
        u->disposeHandle(in->frameData);
        in->frameData = nullptr;
        break;
    default: break;
    }
    return ErrNone;
}

class SessionTest : public ::testing::Test {
protected:
    // Behaviours capture locals of the test body by reference. These are gone when the body ends,
    // so the behaviour must not live on into the next test.
    void TearDown() override { gBehaviour = nullptr; }
    Host host;
};

TEST_F(SessionTest, HandlesAreTakenBackAsTheHostDoes)
{
    // Two sessions on one host show which data is shared: the global handle belongs to the host,
    // the sequence and frame handles to each session.
    Session one(host, handOverEffect);
    Session two(host, handOverEffect);
    one.globalSetup();
    VtHandle global = host.globalData();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(one.lastOut().globalData, global);

    one.sequenceSetup();
    two.sequenceSetup();
    ASSERT_NE(one.sequenceData(), nullptr);
    EXPECT_NE(one.sequenceData(), two.sequenceData());

    two.audioSetup(0, 100);
    VtHandle frame = two.frameData();
    ASSERT_NE(frame, nullptr);
    // The frame data of one session must not appear in the other.
    EXPECT_EQ(one.frameData(), nullptr);
    two.audioSetup(0, 100);  // frame data present: kept
    EXPECT_EQ(two.frameData(), frame);
    two.audioRender(0, 100, 0, 100);
    EXPECT_EQ(two.frameData(), frame);
    // The render must be given all three handles, though the global one was set up through the
    // other session.
    EXPECT_EQ(two.lastIn().globalData, global);
    EXPECT_EQ(two.lastIn().sequenceData, two.sequenceData());
    EXPECT_EQ(two.lastIn().frameData, frame);
    two.audioSetdown();
    EXPECT_EQ(two.frameData(), nullptr);

    two.setQuality(7);
    two.audioSetup(0, 100);
    two.audioRender(0, 100, 0, 100);
    // The render alone made the frame data go away; no AudioSetdown was sent for it.
    EXPECT_EQ(two.frameData(), nullptr);

    one.sequenceSetdown();
    two.sequenceSetdown();
    EXPECT_EQ(one.sequenceData(), nullptr);
    EXPECT_EQ(two.sequenceData(), nullptr);
    // Set up through one and taken down through two, which works because the host keeps the global
    // handle.
    two.globalSetdown();
    EXPECT_EQ(host.globalData(), nullptr);
    // Five handles were made: one global, two for sequences and two for frames, since the repeated
    // AudioSetup made none. All must have been disposed.
    EXPECT_TRUE(host.handles().live().empty()) << host.handles().describeLive();
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

TEST_F(SessionTest, InDataAndOutDataAreFilledForEachCommand)
{
    Session session(host, scriptedEffect);
    InData seen{};
    OutData seenOut{};
    void* seenExtra = nullptr;
    gBehaviour = [&](int32_t, InData* in, OutData* out, ParamList, void*, void* extra) {
        // Both structs are copied before the span is overwritten, so seenOut holds what the host
        // filled in and lastOut() what the effect answered.
        seen = *in;
        seenOut = *out;
        seenExtra = extra;
        out->startSample = 5;
        out->durationSamples = 6;
        return 42;
    };
    SoundDesc sound = defaultSound();
    sound.sampleRate = 48000.0;
    session.setSourceSound(sound);
    session.setQuality(1);
    EXPECT_EQ(session.audioSetup(1000, 500), 42);
    EXPECT_EQ(seen.effectRef, session.effectRef());
    EXPECT_EQ(seen.quality, 1);
    EXPECT_EQ(seen.startSample, 1000);
    EXPECT_EQ(seen.durationSamples, 500);
    EXPECT_EQ(seen.sourceSound.sampleRate, 48000.0);
    EXPECT_EQ(seen.utils, utilCallbacks());
    EXPECT_EQ(seen.suiteBroker, suiteBrokerTable());
    EXPECT_NE(seen.interact.lookupString, nullptr);
    // The host asks for the requested span unless the effect says otherwise.
    EXPECT_EQ(seenOut.startSample, 1000);
    EXPECT_EQ(seenOut.durationSamples, 500);
    EXPECT_EQ(session.lastResult(), 42);
    EXPECT_EQ(session.lastCommand(), CmdAudioSetup);
    EXPECT_EQ(session.lastOut().startSample, 5);
    EXPECT_EQ(session.lastOut().durationSamples, 6);

    EventBlock block{};
    session.event(block);
    // The event block reaches the effect as the extra argument by address, not as a copy.
    EXPECT_EQ(seenExtra, &block);
    EXPECT_EQ(session.send(22), 42);
}

TEST_F(SessionTest, WhatTheEffectLeavesBehindIsChecked)
{
    Session session(host, scriptedEffect);
    struct Case {
        const char* what;
        int32_t command;
        Behaviour behaviour;
        ViolationKind kind;
    };
    const Case cases[] = {
        {"unterminated message", CmdAbout,
         [](int32_t, InData*, OutData* out, ParamList, void*, void*) {
             // Fills the whole array, so no terminating zero is left in it.
             std::memset(out->returnMessage, 'x', sizeof out->returnMessage);
             return ErrNone;
         },
         ViolationKind::MessageUnterminated},
        {"write past a handle", CmdSequenceSetup,
         [](int32_t, InData* in, OutData* out, ParamList, void*, void*) {
             out->sequenceData = in->utils->newHandle(4);
             // The handle points to the pointer to its data, hence the extra dereference. It has 4
             // bytes, so index 4 is the first one past the end.
             static_cast<char*>(*out->sequenceData)[4] = 1;
             return ErrNone;
         },
         ViolationKind::HandleOverrun},
        {"numParams not the parameters held", CmdParamsSetup,
         [](int32_t, InData*, OutData* out, ParamList, void*, void*) {
             // Claims 14 parameters although this effect never added one.
             out->numParams = 14;
             return ErrNone;
         },
         ViolationKind::ProtocolError},
        {"exception", CmdEvent,
         [](int32_t, InData*, OutData*, ParamList, void*, void*) -> int32_t { throw std::runtime_error("boom"); },
         ViolationKind::ExceptionEscaped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.violations().clear();
        gBehaviour = c.behaviour;
        session.send(c.command);
        // Exactly one violation, and the list was cleared just before. The handle overrun in the
        // second case is never disposed here, so this also requires that the later cases do not
        // report it again.
        ASSERT_EQ(host.violations().size(), 1u) << host.violations().describeAll();
        EXPECT_EQ(host.violations().entries()[0].kind, c.kind);
        EXPECT_EQ(host.violations().entries()[0].command, c.command);
    }
    // Relies on the exception being the last case in the table.
    EXPECT_EQ(session.lastResult(), ErrInternalStructDamaged);  // after the exception
    // The message filled by the first case must not linger in the OutData of a later command.
    EXPECT_EQ(std::strlen(session.lastOut().returnMessage), 0u);
}

TEST_F(SessionTest, SendDirectGuardsTheCallAndTakesNothingBack)
{
    // The suite is only acquired, never called, so any non-null pointer will do as its table.
    host.suites().registerSuite("A Suite", 1, &host);
    InData in = host.makeInData();
    OutData out = host.makeOutData();
    // The host is current: the callbacks reach it. The suite stays acquired
    // and the message unterminated; only the first is checked.
    gBehaviour = [](int32_t, InData* in, OutData* out, ParamList, void*, void* extra) {
        out->globalData = in->utils->newHandle(8);
        const void* table = nullptr;
        in->suiteBroker->acquire("A Suite", 1, &table);
        std::memset(out->returnMessage, 'x', sizeof out->returnMessage);
        // Answers 17 only if extra is the address of quality inside the very InData the effect was
        // given, so the caller's struct must be passed on itself and not as a copy.
        return extra == &in->quality ? 17 : ErrNone;
    };
    EXPECT_EQ(sendDirect(host, scriptedEffect, CmdGlobalSetup, in, out, nullptr, &in.quality), 17);
    // The handle is still alive but the host did not take it as its global data: sendDirect leaves
    // the answer in the caller's OutData.
    EXPECT_EQ(host.handles().live().size(), 1u);
    EXPECT_EQ(host.globalData(), nullptr);
    ASSERT_EQ(host.violations().size(), 1u) << host.violations().describeAll();
    EXPECT_EQ(host.violations().entries()[0].kind, ViolationKind::SuiteStillAcquired);
    EXPECT_EQ(host.violations().entries()[0].command, CmdGlobalSetup);
    // As the host took nothing over, the test has to dispose of the handle itself.
    host.handles().dispose(out.globalData);

    // An exception is recorded against its command; a thrown int is the answer.
    host.violations().clear();
    gBehaviour = [](int32_t, InData*, OutData*, ParamList, void*, void*) -> int32_t { throw 5; };
    // The thrown 5 becomes the result, yet the throw still counts as a violation.
    EXPECT_EQ(sendDirect(host, scriptedEffect, CmdAbout, in, out), 5);
    ASSERT_EQ(host.violations().size(), 1u) << host.violations().describeAll();
    EXPECT_EQ(host.violations().entries()[0].kind, ViolationKind::ExceptionEscaped);
    EXPECT_EQ(host.violations().entries()[0].command, CmdAbout);
}

TEST_F(SessionTest, AudioRenderListHoldsValuesAtSpanStartAndEnd)
{
    ParamRecord gain{};
    gain.type = ParamTypeFloatSlider;
    std::strcpy(gain.name, "Gain");
    gain.u.floatSlider.validMax = gain.u.floatSlider.sliderMax = 1000.0f;
    ParamRecord box{};
    box.type = ParamTypeCheckBox;
    box.u.checkBox.label = "On";
    gBehaviour = [&](int32_t command, InData* in, OutData* out, ParamList, void*, void*) {
        if (command != CmdParamsSetup) return ErrNone;
        // The host already holds one parameter, so the 13 added here get indexes 1 to 13 and the
        // total is 14. i is one less than the index: the check boxes are at 1, 5, 9 and 13, and
        // index 3 is a slider.
        for (int i = 0; i < 13; ++i) in->interact.addParam(in->effectRef, -1, i % 4 == 0 ? &box : &gain);
        out->numParams = 14;
        return ErrNone;
    };
    Session session(host, scriptedEffect);
    ASSERT_EQ(session.paramsSetup(), ErrNone);
    ASSERT_EQ(session.params().count(), 14);
    session.params().setKeyframe(3, 0.0, 0.0);
    // A straight line from 0 to 1000 over 10 s, so the value is 100 for each second.
    session.params().setKeyframe(3, 10.0, 1000.0);
    session.params().setKeyframe(5, 0.0, 0.0);  // a check box: steps at 1.5 s
    session.params().setKeyframe(5, 1.5, 1.0);

    // -1 occurs in no expected value, so a behaviour that never ran would be noticed.
    double startValue = -1.0, endValue = -1.0;
    int32_t startBox = -1, endBox = -1;
    gBehaviour = [&](int32_t command, InData*, OutData*, ParamList params, void*, void*) {
        startValue = params[3]->u.floatSlider.value;
        // Other commands pass only the 14 current values; indexes 17 and 19 exist only in the
        // doubled list of a render.
        if (command != CmdAudioRender) return ErrNone;
        // The values at the end of the span follow the first 14, so parameter 3 is found again at
        // 14 + 3 = 17 and parameter 5 at 19.
        endValue = params[17]->u.floatSlider.value;
        startBox = params[5]->u.checkBox.value;
        endBox = params[19]->u.checkBox.value;
        return ErrNone;
    };
    // 1 s to 2 s at 44100 Hz.
    session.audioRender(44100, 44100, 66150, 22050);
    EXPECT_EQ(session.lastParams().size(), 28u);
    // The first pair of arguments, 44100 and 44100, sets the times: 1 s gives 100 and 2 s gives
    // 200. The second pair starts at 66150, which is 1.5 s and would have given 150.
    EXPECT_DOUBLE_EQ(startValue, 100.0);
    EXPECT_DOUBLE_EQ(endValue, 200.0);
    // The box switches at 1.5 s, between the two ends of the span, so it is off at the start and
    // on at the end.
    EXPECT_EQ(startBox, 0);
    EXPECT_EQ(endBox, 1);

    // Outside a render the list is taken at the session's time alone: 5 s gives 500, and there is
    // no second half.
    session.setTime(5.0);
    session.about();
    EXPECT_EQ(session.lastParams().size(), 14u);
    EXPECT_DOUBLE_EQ(startValue, 500.0);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

}  // namespace
}  // namespace hostsim
