// Which cases a run runs, and in what order: names and glob patterns to
// take and to leave out, rounds with fresh seeds, a seeded shuffle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vthost/validate/harness/Case.h"

namespace vthost::validate {

// Whether name matches pattern, where '*' stands for any run of characters
// and '?' for one; any other character for itself.
bool globMatches(std::string_view pattern, std::string_view name);

// Whether a case is selected by one pattern: its full name, its group's
// name ("audio" for audio.*), or a glob over its full name.
bool patternSelects(std::string_view pattern, std::string_view caseName);

// The cases that only (comma-separated patterns; none: every case) selects
// and skip does not, in table order. Patterns that select no case at all go
// to *unknown, from either list.
std::vector<const CaseDefinition*> selectCases(const std::vector<std::string>& only,
                                               const std::vector<std::string>& skip,
                                               std::vector<std::string>* unknown);
inline std::vector<const CaseDefinition*> selectCases(const std::vector<std::string>& only,
                                                      std::vector<std::string>* unknown)
{
    return selectCases(only, {}, unknown);
}

// The groups in table order, each with its number of cases.
struct CaseGroup {
    std::string name;
    int cases = 0;
};
std::vector<CaseGroup> caseGroups(const std::vector<const CaseDefinition*>& cases);

// One case to run in one round, and the seed its round runs with.
struct PlannedCase {
    const CaseDefinition* definition;
    uint64_t seed;
    int round;  // from 0
};

// The seed of round 'round' of a run seeded with seed: the seed itself
// first, then seeds drawn from it.
uint64_t roundSeed(uint64_t seed, int round);

// rounds times the cases, each round with its seed; with shuffle, each
// round in an order drawn from its seed.
std::vector<PlannedCase> planRun(const std::vector<const CaseDefinition*>& cases, uint64_t seed, int rounds,
                                 bool shuffle);

}  // namespace vthost::validate
