// The case table's groups, one source file each.
#pragma once

#include <vector>

#include "vthost/validate/harness/Case.h"

namespace vthost::validate {

std::vector<CaseDefinition> registrationCases();
std::vector<CaseDefinition> lifecycleCases();
std::vector<CaseDefinition> parameterCases();
std::vector<CaseDefinition> audioCases();
std::vector<CaseDefinition> graphCases();
std::vector<CaseDefinition> resourceCases();
std::vector<CaseDefinition> faultCases();
std::vector<CaseDefinition> soakCases();
std::vector<CaseDefinition> threadCases();

}  // namespace vthost::validate
