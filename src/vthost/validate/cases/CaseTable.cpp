#include "vthost/validate/cases/CaseGroups.h"

namespace vthost::validate {

const std::vector<CaseDefinition>& allCases()
{
    static const std::vector<CaseDefinition> table = [] {
        std::vector<CaseDefinition> all;
        for (auto group : {registrationCases, lifecycleCases, parameterCases, audioCases, graphCases,
                           resourceCases, faultCases, threadCases, soakCases}) {
            for (const CaseDefinition& c : group()) all.push_back(c);
        }
        return all;
    }();
    return table;
}

}  // namespace vthost::validate
