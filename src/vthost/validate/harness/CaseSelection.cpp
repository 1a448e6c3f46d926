/*
 * Narrows the table of cases to those wanted and lays them out as a run. selectCases splits the
 * comma lists, has mark set one flag per table entry for taking and one for leaving out, and
 * returns pointers into the table in its order. planRun repeats such a list for each round, with
 * roundSeed giving the round's seed and a generator derived from it giving the order, so equal
 * arguments give an equal plan.
 */
#include "vthost/validate/harness/CaseSelection.h"

#include <algorithm>
#include <utility>

#include "vthost/validate/harness/CaseSeed.h"

namespace vthost::validate {

namespace {

// "a,b,,c" as {"a", "b", "c"}.
std::vector<std::string> splitCommas(const std::vector<std::string>& lists)
{
    std::vector<std::string> out;
    for (const std::string& list : lists) {
        std::size_t at = 0;
        while (at <= list.size()) {
            // Without a further comma find gives npos, which min turns into the list's end; at
            // then moves past it and the loop stops.
            const std::size_t comma = std::min(list.find(',', at), list.size());
            if (comma > at) out.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
    }
    return out;
}

// Marks in taken what each pattern selects; a pattern that selects nothing
// goes to *unknown.
void mark(const std::vector<std::string>& patterns, std::vector<bool>& taken, std::vector<std::string>* unknown)
{
    const auto& table = allCases();
    for (const std::string& pattern : patterns) {
        bool any = false;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (patternSelects(pattern, table[i].name)) taken[i] = any = true;
        if (!any && unknown != nullptr) unknown->push_back(pattern);
    }
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view name)
{
    // Backtracks to the last '*' only: linear in practice, and exact.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one character more and tries again after it: "a*bc" on "abbc"
            // fails at the second b, resume goes from 1 to 2, and the rest matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool patternSelects(std::string_view pattern, std::string_view caseName)
{
    return pattern == caseName || pattern == caseGroup(caseName) || globMatches(pattern, caseName);
}

std::vector<const CaseDefinition*> selectCases(const std::vector<std::string>& only,
                                               const std::vector<std::string>& skip,
                                               std::vector<std::string>* unknown)
{
    const auto& table = allCases();
    const std::vector<std::string> take = splitCommas(only);
    // No pattern to take means every case; a list such as "," splits into nothing and counts as
    // none too.
    std::vector<bool> taken(table.size(), take.empty());
    if (!take.empty()) mark(take, taken, unknown);
    std::vector<bool> left(table.size(), false);
    mark(splitCommas(skip), left, unknown);
    std::vector<const CaseDefinition*> selected;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (taken[i] && !left[i]) selected.push_back(&table[i]);
    return selected;
}

std::vector<CaseGroup> caseGroups(const std::vector<const CaseDefinition*>& cases)
{
    std::vector<CaseGroup> groups;
    for (const CaseDefinition* c : cases) {
        const std::string_view group = caseGroup(c->name);
        // Cases of a group need not be adjacent: a later one finds its group's entry again.
        auto at = std::find_if(groups.begin(), groups.end(), [&](const CaseGroup& g) { return g.name == group; });
        if (at == groups.end()) at = groups.insert(groups.end(), CaseGroup{std::string(group), 0});
        ++at->cases;
    }
    return groups;
}

uint64_t roundSeed(uint64_t seed, int round)
{
    return round == 0 ? seed : caseSeed(seed, "round " + std::to_string(round));
}

std::vector<PlannedCase> planRun(const std::vector<const CaseDefinition*>& cases, uint64_t seed, int rounds,
                                 bool shuffle)
{
    std::vector<PlannedCase> plan;
    for (int round = 0; round < rounds; ++round) {
        const uint64_t s = roundSeed(seed, round);
        // A fresh copy, so that a round's order depends on its own seed and not on the shuffles
        // before it.
        std::vector<const CaseDefinition*> order = cases;
        if (shuffle) {
            // The order has a generator of its own and s stays as it is, so cases get the same
            // round seed shuffled or not.
            Random random(caseSeed(s, "order"));
            for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.below(i)]);
        }
        for (const CaseDefinition* c : order) plan.push_back({c, s, round});
    }
    return plan;
}

}  // namespace vthost::validate
