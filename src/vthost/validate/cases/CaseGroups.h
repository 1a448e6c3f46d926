// The parts of the case table, one source file each: a group each, but for
// lifecycle in two and audio in four, by theme.
#pragma once

#include <vector>

#include "vthost/validate/harness/Case.h"

namespace vthost::validate {

std::vector<CaseDefinition> registrationCases();
std::vector<CaseDefinition> lifecycleCases();
std::vector<CaseDefinition> lifecycleDataCases();
std::vector<CaseDefinition> parameterCases();
std::vector<CaseDefinition> audioFormatCases();
std::vector<CaseDefinition> audioSpanCases();
std::vector<CaseDefinition> audioSafetyCases();
std::vector<CaseDefinition> audioResponseCases();
std::vector<CaseDefinition> graphCases();
std::vector<CaseDefinition> resourceCases();
std::vector<CaseDefinition> faultCases();
std::vector<CaseDefinition> soakCases();
std::vector<CaseDefinition> threadCases();
std::vector<CaseDefinition> realtimeCases();

}  // namespace vthost::validate
