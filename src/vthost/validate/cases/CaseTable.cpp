/*
 * Joins the cases of every group into one table, in the order the groups are listed here.
 */
#include "vthost/validate/cases/CaseGroups.h"

namespace vthost::validate {

const std::vector<CaseDefinition>& allCases()
{
    // Built on the first call only; later calls return a reference to the same vector, so
    // references to its entries stay valid.
    static const std::vector<CaseDefinition> table = [] {
        std::vector<CaseDefinition> all;
        for (auto part : {registrationCases, lifecycleCases, lifecycleDataCases, parameterCases, audioFormatCases,
                          audioSpanCases, audioSafetyCases, audioResponseCases, graphCases, resourceCases, faultCases,
                          threadCases, realtimeCases, soakCases}) {
            for (const CaseDefinition& c : part()) all.push_back(c);
        }
        return all;
    }();
    return table;
}

}  // namespace vthost::validate
