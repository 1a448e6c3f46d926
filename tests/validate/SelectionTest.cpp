// Choosing the cases of a run: names, groups and glob patterns to take and
// to leave out, rounds with their seeds, a seeded shuffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "vthost/validate/harness/CaseSelection.h"

namespace {

using namespace vthost::validate;

// Reduces cases to their names in the order given, so that two selections compare as text and a
// failed check prints names instead of addresses.
std::vector<std::string> names(const std::vector<const CaseDefinition*>& cases)
{
    std::vector<std::string> out;
    for (const CaseDefinition* c : cases) out.push_back(c->name);
    return out;
}

TEST(SelectionTest, GlobsMatchAsDocumented)
{
    // A pattern must cover the whole name, so "soa" does not match "soak", and the dot in
    // "audio.*" is literal, which rules out both "audio" and "audiox.a". A star may stand for
    // nothing, as "*" on the empty name shows, while a question mark needs exactly one character.
    // "*.span*" fails on "audio.output-span" because a hyphen, not a dot, comes before "span".
    struct Row {
        const char* pattern;
        const char* name;
        bool matches;
    } rows[] = {
        {"audio.*", "audio.playback", true},   {"audio.*", "audio", false},
        {"audio.*", "audiox.a", false},        {"*", "", true},
        {"", "", true},                        {"", "a", false},
        {"a?c", "abc", true},                  {"a?c", "ac", false},
        {"*.span*", "audio.output-span", false}, {"*span", "audio.output-span", true},
        {"*a*a*", "banana", true},             {"*a*b", "aaaa", false},
        {"f*s.*-h*", "faults.new-handle", true}, {"soak", "soak", true},
        {"soa", "soak", false},                {"**", "x", true},
    };
    for (const Row& r : rows) EXPECT_EQ(globMatches(r.pattern, r.name), r.matches) << r.pattern << " " << r.name;
}

TEST(SelectionTest, OnlyAndSkipTakePatternsAndCommaLists)
{
    std::vector<std::string> unknown;
    // Two empty lists select the whole table; the size of this result is the baseline for the skip
    // check below.
    const auto all = selectCases({}, {}, &unknown);
    EXPECT_EQ(all.size(), allCases().size());

    // Commas inside one string and separate list entries add up alike. Skip wins over only:
    // "audio.seeking" matches "audio.*" and is still left out.
    const auto picked = selectCases({"audio.*,soak", "registration.about"}, {"audio.seeking"}, &unknown);
    EXPECT_TRUE(unknown.empty());
    std::set<std::string> expected;
    for (const CaseDefinition& c : allCases()) {
        const std::string name = c.name;
        // rfind with position 0 is a prefix test. The expected set is built without globMatches,
        // so a fault in the matcher cannot hide itself here.
        if ((name.rfind("audio.", 0) == 0 && name != "audio.seeking") || name == "soak" ||
            name == "registration.about")
            expected.insert(name);
    }
    const std::vector<std::string> got = names(picked);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
    // In table order, whatever the order of the patterns.
    std::vector<std::string> tableOrder;
    for (const CaseDefinition& c : allCases())
        if (expected.count(c.name) != 0) tableOrder.push_back(c.name);
    EXPECT_EQ(got, tableOrder);

    // A group by its name is the same as its glob; skip alone leaves out.
    EXPECT_EQ(names(selectCases({"faults"}, {}, nullptr)), names(selectCases({"faults.*"}, {}, nullptr)));
    const auto withoutSoak = selectCases({}, {"soak,faults.*"}, &unknown);
    // The 1 stands for "soak", which must remain a single case outside the faults group for this
    // sum to hold.
    EXPECT_EQ(withoutSoak.size(), all.size() - 1 - selectCases({"faults"}, {}, nullptr).size());

    // The empty piece between the two commas is not reported, and neither is "audio", which names
    // a group. Unmatched patterns of the only list come before those of the skip list.
    selectCases({"audio.nothing*,,audio"}, {"nothing"}, &unknown);
    EXPECT_EQ(unknown, (std::vector<std::string>{"audio.nothing*", "nothing"}));
}

TEST(SelectionTest, GroupsCountTheirCases)
{
    const auto cases = selectCases({}, {}, nullptr);
    std::size_t total = 0;
    for (const CaseGroup& g : caseGroups(cases)) {
        EXPECT_EQ(std::size_t(g.cases), selectCases({g.name}, {}, nullptr).size()) << g.name;
        total += std::size_t(g.cases);
    }
    // A case that belongs to no group, or is counted in two, would shift this sum.
    EXPECT_EQ(total, cases.size());
}

TEST(SelectionTest, RoundsHaveTheirOwnSeedsAndShuffleIsSeeded)
{
    const auto cases = selectCases({"registration,lifecycle"}, {}, nullptr);
    const auto once = planRun(cases, 7, 1, false);
    ASSERT_EQ(once.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(once[i].definition, cases[i]);
        EXPECT_EQ(once[i].seed, 7u);  // the first round replays --seed itself
    }
    const auto three = planRun(cases, 7, 3, true);
    ASSERT_EQ(three.size(), 3 * cases.size());
    std::set<uint64_t> seeds;
    for (int round = 0; round < 3; ++round) {
        std::vector<const CaseDefinition*> order;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The plan is one flat list, round after round: with 10 cases, case 3 of round 2 is at
            // index 23.
            const PlannedCase& p = three[std::size_t(round) * cases.size() + i];
            EXPECT_EQ(p.round, round);
            EXPECT_EQ(p.seed, roundSeed(7, round));
            order.push_back(p.definition);
        }
        seeds.insert(roundSeed(7, round));
        // Each round runs every case once; with this many, some order differs from the table's.
        EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), cases.begin(), cases.end()));
        EXPECT_NE(order, cases) << "round " << round;
    }
    EXPECT_EQ(seeds.size(), 3u);
    // The same seed shuffles the same way; another seed, another way.
    const auto again = planRun(cases, 7, 3, true);
    const auto other = planRun(cases, 8, 3, true);
    bool sameOrder = true, otherOrder = false;
    for (std::size_t i = 0; i < three.size(); ++i) {
        // Only definitions are compared, since the seeds of the two runs differ anyway. One
        // differing position is enough to settle either flag.
        sameOrder = sameOrder && again[i].definition == three[i].definition;
        otherOrder = otherOrder || other[i].definition != three[i].definition;
    }
    EXPECT_TRUE(sameOrder);
    EXPECT_TRUE(otherOrder);
}

// Over many seeds a shuffle of three cases reaches each of their six
// orders, the table's own included.
TEST(SelectionTest, ShuffleReachesEveryOrder)
{
    const auto all = selectCases({"registration"}, {}, nullptr);
    ASSERT_GE(all.size(), 3u);
    const std::vector<const CaseDefinition*> three(all.begin(), all.begin() + 3);
    std::set<std::vector<std::string>> orders;
    // Six orders over 300 seeds come to about 50 hits each if the shuffle is even. The seeds are
    // fixed, so the result repeats from run to run.
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        std::vector<std::string> order;
        for (const PlannedCase& p : planRun(three, seed, 1, true)) order.push_back(p.definition->name);
        orders.insert(order);
    }
    EXPECT_EQ(orders.size(), 6u);
    EXPECT_EQ(orders.count(names(three)), 1u);
}

}  // namespace
