// lookupString: resolution of registered tables, translations and markup,
// and the references and ids the host refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hostsim/Host.h"

namespace hostsim {
namespace {

// Goes through uintptr_t so that the pointer first becomes an integer of its own width and is then
// widened to the 64-bit word that a table entry holds.
uint64_t address(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// A table laid out as an effect hands it over: descriptor, entries, end entry.
struct TestTable {
    // The position in this array is the id given to lookupString. Ids 0 and 1 have the key form,
    // "$$$/" then a key, "=" and the default text. Id 2 has neither marker, and id 3 is the end
    // entry, with no key address and two words of all ones.
    StringEntryWords entries[4] = {
        {address("$$$/T/Str/0=Plain"), {0, 0, 0}},
        {address("$$$/T/Str/1=Line one#{cr}Line two #{copy} 2026#{cr}"), {0, 0, 0}},
        {address("no key form"), {0, 0, 0}},
        {0, {~uint64_t(0), ~uint64_t(0), 0}},
    };
    // The count of 4 takes in the end entry, so id 3 lies inside the count and still has to be
    // refused. The descriptor holds the address of this object's own entries; a copied TestTable
    // would still point at the first one's.
    StringDescriptorWords descriptor{address("T"), 4, address(entries), 0};
    // Registration takes the address of this member, which lets the host put another reference in
    // its place.
    StringTableRef ref = &descriptor;
};

// GoogleTest builds a new fixture for every test, so registrations, translations and violations
// don't carry over. strings and log refer into host, which therefore has to be declared before
// them.
class StringServiceTest : public ::testing::Test {
protected:
    Host host;
    StringService& strings = host.strings();
    ViolationLog& log = host.violations();
    TestTable table;
};

TEST_F(StringServiceTest, DefaultsTranslationsAndMarkup)
{
    ASSERT_EQ(strings.registerStrings(&table.ref, 4119), ErrNone);
    EXPECT_EQ(table.ref, &table.descriptor);
    EXPECT_STREQ(strings.lookupString(table.ref, 0, 0, 0), "Plain");
    // The key and the "=" are cut off, #{cr} becomes a newline and #{copy} the two UTF-8 bytes C2
    // A9.
    EXPECT_STREQ(strings.lookupString(table.ref, 1, 0, 0), "Line one\nLine two \xC2\xA9 2026\n");

    const char* before = strings.lookupString(table.ref, 0, 0, 0);
    // The translation is filed under the key without its "$$$/", so "$$$/T/Str/0" is matched by
    // "T/Str/0". Markup in the translated text is resolved as well.
    strings.setTranslation("T/Str/0", "Klar#{copy}");
    const char* translated = strings.lookupString(table.ref, 0, 0, 0);
    EXPECT_STREQ(translated, "Klar\xC2\xA9");
    // Earlier answers stay valid and unchanged until the table is unregistered.
    EXPECT_STREQ(before, "Plain");
    // Compares pointers, not text: asking again with the same translation gives the same stored
    // string.
    EXPECT_EQ(strings.lookupString(table.ref, 0, 0, 0), translated);

    ASSERT_EQ(strings.registerCalls().size(), 1u);
    EXPECT_EQ(strings.registerCalls()[0].code, 4119);
    // Two lookups at the start, then before, translated and the repeat make five. Index 1 is the
    // two-line text, recorded with its markup already resolved.
    EXPECT_EQ(strings.lookupCalls().size(), 5u);
    EXPECT_EQ(strings.lookupCalls()[1].text, "Line one\nLine two \xC2\xA9 2026\n");
    strings.unregisterStrings(&table.ref);
    EXPECT_EQ(strings.registeredCount(), 0u);
    EXPECT_TRUE(log.empty()) << log.describeAll();
}

TEST_F(StringServiceTest, RefusedLookupsAnswerEmptyAndAreRecorded)
{
    ASSERT_EQ(strings.registerStrings(&table.ref, 4119), ErrNone);
    // Has the same contents as table but is never registered, so a lookup through it can fail on
    // the reference alone.
    TestTable other;
    struct Case {
        const char* what;
        StringTableRef ref;
        int32_t id;
        ViolationKind kind;
    };
    const Case cases[] = {
        {"unregistered table", other.ref, 0, ViolationKind::UnknownStringTable},
        {"null reference", nullptr, 0, ViolationKind::UnknownStringTable},
        {"negative id", table.ref, -1, ViolationKind::StringIdOutOfRange},
        {"id past the count", table.ref, 4, ViolationKind::StringIdOutOfRange},
        {"end entry without key", table.ref, 3, ViolationKind::StringIdOutOfRange},
        {"key without $$$/ and =", table.ref, 2, ViolationKind::BadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for every case, so that a size of 1 below means this lookup recorded exactly one
        // violation.
        log.clear();
        EXPECT_STREQ(strings.lookupString(c.ref, c.id, 0, 0), "");
        ASSERT_EQ(log.size(), 1u) << log.describeAll();
        EXPECT_EQ(log.entries()[0].kind, c.kind);
    }
    log.clear();
    // A nonzero third argument is recorded but doesn't stop the lookup: the text is still
    // answered.
    EXPECT_STREQ(strings.lookupString(table.ref, 0, 1, 0), "Plain");
    EXPECT_EQ(log.count(ViolationKind::BadArgument), 1u);

    log.clear();
    strings.unregisterStrings(&other.ref);
    EXPECT_EQ(log.count(ViolationKind::UnknownStringTable), 1u);
    strings.unregisterStrings(&table.ref);
    // The first unregistering succeeds silently and this second one is unknown. With the one for
    // other the count reaches 2, as the log isn't cleared in between.
    strings.unregisterStrings(&table.ref);
    EXPECT_EQ(log.count(ViolationKind::UnknownStringTable), 2u);
    // A table looked up after unregistering is unknown.
    EXPECT_STREQ(strings.lookupString(table.ref, 0, 0, 0), "");
    EXPECT_EQ(log.count(ViolationKind::UnknownStringTable), 3u);
}

TEST_F(StringServiceTest, ReplacedReferenceIsTheOnlyOneKnown)
{
    strings.replaceReference(true);
    // Kept aside because registerStrings overwrites table.ref with the host's own reference.
    StringTableRef original = table.ref;
    ASSERT_EQ(strings.registerStrings(&table.ref, 4119), ErrNone);
    EXPECT_NE(table.ref, original);
    EXPECT_EQ(strings.registerCalls()[0].given, original);
    EXPECT_EQ(strings.registerCalls()[0].answered, table.ref);
    EXPECT_STREQ(strings.lookupString(table.ref, 0, 0, 0), "Plain");
    EXPECT_TRUE(log.empty()) << log.describeAll();
    // The address the effect first handed over is now as unknown as that of a table never
    // registered.
    EXPECT_STREQ(strings.lookupString(original, 0, 0, 0), "");
    EXPECT_EQ(log.count(ViolationKind::UnknownStringTable), 1u);
}

TEST_F(StringServiceTest, RegistrationFailuresAndDamagedDescriptors)
{
    // From here registration answers 7 and stores nothing, until a code of 0 turns the failure off
    // again.
    strings.failRegistration(7);
    EXPECT_EQ(strings.registerStrings(&table.ref, 4119), 7);
    EXPECT_EQ(strings.registeredCount(), 0u);
    strings.failRegistration(0);

    TestTable damaged;
    damaged.descriptor.entryCount = 0;
    EXPECT_EQ(strings.registerStrings(&damaged.ref, 4119), ErrBadArgument);
    // The count is put right before the next field is damaged, so each refusal has a single cause.
    damaged.descriptor.entryCount = 4;
    damaged.descriptor.zero = 1;
    EXPECT_EQ(strings.registerStrings(&damaged.ref, 4119), ErrBadArgument);
    StringTableRef null = nullptr;
    EXPECT_EQ(strings.registerStrings(&null, 4119), ErrBadArgument);
    EXPECT_EQ(strings.registerStrings(nullptr, 4119), ErrBadArgument);
    // Zero entries, a nonzero zero field, a null reference and a null address make four. The
    // injected failure with code 7 adds none.
    EXPECT_EQ(log.count(ViolationKind::BadArgument), 4u);
    EXPECT_EQ(strings.registeredCount(), 0u);
}

}  // namespace
}  // namespace hostsim
