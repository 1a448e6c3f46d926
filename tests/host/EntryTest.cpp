// The entry points of the built library as the host drives them:
// registration, dispatch of unknown commands, About, GlobalSetup and
// GlobalSetdown.
#include <cstring>
#include <string>

#include "LoadedEffect.h"

namespace {

constexpr char kAboutPath[] = "VT/Tonvane/LStr/0000";
constexpr char kInitFailed[] = "Tonvane could not be initialized.";

using EntryTest = LoadedEffect;

TEST_F(EntryTest, RegistrationCallsTheCallbackOnceAndReturnsItsResult)
{
    // A zero, a negative and a positive answer show that the callback's result is passed through
    // unchanged. Each answer gets a new host, so the call count of 1 and the empty violation list
    // belong to that answer alone.
    for (int32_t answer : {0, -7, 42}) {
        hostsim::Host fresh;
        fresh.registration().setResult(answer);
        hostsim::HostScope scope(fresh);
        EXPECT_EQ(fresh.registerEffect(library.dataEntry()), answer);
        ASSERT_EQ(fresh.registration().calls().size(), 1u);
        const hostsim::RegistrationCall& call = fresh.registration().calls()[0];
        EXPECT_EQ(call.hostPtr, fresh.registration().hostPointer());
        EXPECT_EQ(call.nameKey, "$$$/VT/Effect/Name/Tonvane=Tonvane");
        EXPECT_EQ(call.matchName, "KOVR Tonvane");
        EXPECT_EQ(call.categoryKey, "$$$/Halvarin/FiltersAndEffects/Category/Audio=Audio");
        EXPECT_EQ(call.entryPointName, "FilterMain");
        EXPECT_EQ(call.kind, 0x65464B54u);
        EXPECT_EQ(call.interfaceMajor, 13);
        EXPECT_EQ(call.interfaceMinor, 15);
        EXPECT_EQ(call.flagsValue, 1);
        EXPECT_TRUE(fresh.violations().empty()) << fresh.violations().describeAll();
    }
}

TEST_F(EntryTest, CommandsWithoutHandlerReturnZeroAndTouchNothing)
{
    ASSERT_EQ(effect.session.globalSetup(), ErrNone);
    const VtHandle global = effect.host.globalData();
    // The last two values are negative as int32_t, 0xFFFFFFFF becoming -1, and 1000 lies far above
    // the other small numbers, so a dispatch that failed to check either bound would be exercised
    // here.
    const int32_t commands[] = {2, 9, 10, 11, 12, 13, 14, 16, 17, 18, 22, 23, 1000,
                                int32_t(0xFFFFFFFFu), INT32_MIN};
    for (int32_t command : commands) {
        SCOPED_TRACE(command);
        // The counters are copied for each command because GlobalSetup has already used handles:
        // absolute counts would say nothing, while equal counts before and after mean that this
        // command made no such call.
        const hostsim::HandleCallCounts before = effect.host.handles().calls();
        const std::size_t textCalls = effect.host.utilsCalls().textCalls().size();
        const std::size_t lookups = effect.host.strings().lookupCalls().size();
        EXPECT_EQ(effect.session.send(command), ErrNone);
        const OutData& out = effect.session.lastOut();
        EXPECT_EQ(out.outFlags, 0u);
        EXPECT_EQ(out.version, 0u);
        EXPECT_EQ(out.returnMessage[0], '\0');
        EXPECT_EQ(out.globalData, global);
        EXPECT_EQ(effect.host.handles().calls().newHandle, before.newHandle);
        EXPECT_EQ(effect.host.handles().calls().lockHandle, before.lockHandle);
        EXPECT_EQ(effect.host.handles().calls().disposeHandle, before.disposeHandle);
        EXPECT_EQ(effect.host.utilsCalls().textCalls().size(), textCalls);
        EXPECT_EQ(effect.host.strings().lookupCalls().size(), lookups);
    }
}

TEST_F(EntryTest, AboutShowsTheVersionAndSetsNoFlag)
{
    ASSERT_EQ(effect.session.globalSetup(), ErrNone);
    ASSERT_EQ(effect.session.about(), ErrNone);
    const std::string text = effect.session.lastOut().returnMessage;
    EXPECT_EQ(text.rfind("Tonvane, v1.8\n\n\xC2\xA9 ", 0), 0u) << text;
    const std::string tail = "\n\nApplies Frequency Equalization to the audio of a layer.";
    // Without this stop, a shorter text would make the unsigned subtraction below wrap around, and
    // substr would throw for a position past the end.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(effect.session.lastOut().outFlags, 0u);
    ASSERT_FALSE(effect.host.utilsCalls().textCalls().empty());
    EXPECT_EQ(effect.host.utilsCalls().textCalls().back().kind, hostsim::TextCall::Kind::Sprintf);
}

// The about text is the host's translation: only a text whose directives are
// the two version numbers is used as a format; anything else is shown as it
// stands, cut to the message buffer.
TEST_F(EntryTest, AboutTranslationsAreFormattedOnlyWhenSafe)
{
    const std::string longText(400, 'x');
    // In a text used as a format, %% prints one percent sign, so the second case loses one. One or
    // three %ld, or %d in place of %ld, leave the text unformatted. The last case has the two
    // directives, but behind 400 characters, so the expected 255 end before them.
    const struct {
        std::string translation;
        std::string shown;
    } cases[] = {
        {"Tonvane, Version %ld.%ld", "Tonvane, Version 1.8"},
        {"100%% sicher, v%ld.%ld", "100% sicher, v1.8"},
        {"v%ld", "v%ld"},
        {"v%ld.%ld.%ld", "v%ld.%ld.%ld"},
        {"%s%s%s%n", "%s%s%s%n"},
        {"v%d.%d", "v%d.%d"},
        {"trailing %", "trailing %"},
        {longText, longText.substr(0, 255)},
        {longText + "%ld%ld", longText.substr(0, 255)},
    };
    ASSERT_EQ(effect.session.globalSetup(), ErrNone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translation);
        // Replaced after GlobalSetup and again for each case, so About has to look its text up on
        // each call instead of keeping it from the setup.
        effect.host.strings().setTranslation(kAboutPath, c.translation);
        ASSERT_EQ(effect.session.about(), ErrNone);
        EXPECT_EQ(std::string(effect.session.lastOut().returnMessage), c.shown);
    }
}

TEST_F(EntryTest, GlobalSetupCreatesTheGlobalDataAndAddsItsFlags)
{
    InData in = effect.host.makeInData();
    OutData out = effect.host.makeOutData();
    // The records are built by hand so that a bit can be set before the command runs. It must
    // survive: 0x90008010 combined with 0x4 gives the 0x90008014 expected below, which a plain
    // assignment of 0x90008010 would miss.
    out.outFlags = 0x4u;
    ASSERT_EQ(hostsim::sendDirect(effect.host, library.filterMain(), CmdGlobalSetup, in, out), ErrNone);
    EXPECT_EQ(out.version, 0x000C0601u);
    EXPECT_EQ(out.outFlags, 0x90008014u);
    ASSERT_NE(out.globalData, nullptr);
    EXPECT_EQ(in.globalData, out.globalData);
    EXPECT_EQ(effect.host.handles().info(out.globalData)->size, 8u);
    EXPECT_EQ(effect.host.strings().registeredCount(), 1u);
    ASSERT_EQ(effect.host.strings().registerCalls().size(), 1u);
    EXPECT_EQ(effect.host.strings().registerCalls()[0].code, 4119);

    OutData down = effect.host.makeOutData();
    // Filled with the live handle first, so that the null expected after the setdown shows it was
    // cleared and not merely never set.
    down.globalData = out.globalData;
    ASSERT_EQ(hostsim::sendDirect(effect.host, library.filterMain(), CmdGlobalSetdown, in, down), ErrNone);
    EXPECT_EQ(in.globalData, nullptr);
    EXPECT_EQ(down.globalData, nullptr);
    EXPECT_EQ(effect.host.strings().registeredCount(), 0u);
}

TEST_F(EntryTest, GlobalDataKeepsTheReferenceTheHostAnswered)
{
    effect.host.strings().replaceReference(true);
    ASSERT_EQ(effect.session.globalSetup(), ErrNone);
    const StringTableRef answered = effect.host.strings().registerCalls().at(0).answered;
    // Confirms that the host really answered with another reference than it was given; if both
    // were equal, the checks below could not tell which one the effect kept.
    EXPECT_NE(answered, effect.host.strings().registerCalls()[0].given);
    // A handle points to the pointer to its block, hence the two dereferences; the block begins
    // with the string table reference.
    EXPECT_EQ(*static_cast<StringTableRef*>(*effect.host.globalData()), answered);
    ASSERT_EQ(effect.session.about(), ErrNone);
    EXPECT_EQ(effect.host.strings().lookupCalls().back().ref, answered);
    ASSERT_EQ(effect.session.globalSetdown(), ErrNone);
    ASSERT_EQ(effect.host.strings().unregisterCalls().size(), 1u);
    EXPECT_EQ(effect.host.strings().unregisterCalls()[0], answered);
}

TEST_F(EntryTest, GlobalSetupWithoutMemoryUnregistersAndReports)
{
    effect.host.handles().failNewHandle(1);
    EXPECT_EQ(effect.session.globalSetup(), ErrOutOfMemory);
    EXPECT_EQ(effect.host.globalData(), nullptr);
    // The table is registered before the handle is allocated, so a failed allocation has to undo
    // the registration: one unregister call, and nothing left registered.
    EXPECT_EQ(effect.host.strings().registeredCount(), 0u);
    EXPECT_EQ(effect.host.strings().unregisterCalls().size(), 1u);
    EXPECT_EQ(effect.session.lastOut().outFlags & OutFlagDisplayErrorMessage, OutFlagDisplayErrorMessage);
    EXPECT_STREQ(effect.session.lastOut().returnMessage, kInitFailed);

    ASSERT_EQ(effect.session.globalSetup(), ErrNone);  // the next try succeeds
    EXPECT_NE(effect.host.globalData(), nullptr);
}

TEST_F(EntryTest, GlobalSetupWhoseRegistrationFailsReturnsItsCode)
{
    effect.host.strings().failRegistration(7);
    EXPECT_EQ(effect.session.globalSetup(), 7);
    EXPECT_EQ(effect.host.globalData(), nullptr);
    // Registration comes first and its failure ends the command, so no handle is ever requested.
    EXPECT_EQ(effect.host.handles().calls().newHandle, 0u);
    EXPECT_EQ(effect.session.lastOut().outFlags & OutFlagDisplayErrorMessage, OutFlagDisplayErrorMessage);
    EXPECT_STREQ(effect.session.lastOut().returnMessage, kInitFailed);
    // The reference is handed back even though the host refused it, since a
    // host may have registered part of the table before failing.
    ASSERT_EQ(effect.host.strings().unregisterCalls().size(), 1u);
    EXPECT_EQ(effect.host.violations().count(hostsim::ViolationKind::UnknownStringTable), 1u);
    // TearDown fails the test on any violation still recorded, so the expected one is counted and
    // then removed.
    effect.host.violations().clear();
}

TEST_F(EntryTest, GlobalSetdownWithoutGlobalDataDoesNothing)
{
    // No GlobalSetup was sent, so there is no handle to dispose of and no reference to unregister,
    // and the command still has to succeed.
    EXPECT_EQ(effect.session.globalSetdown(), ErrNone);
    EXPECT_EQ(effect.host.handles().calls().disposeHandle, 0u);
    EXPECT_TRUE(effect.host.strings().unregisterCalls().empty());
}

}  // namespace
