/*
 * Answers the effect's questions about keyframe counts and parameter state through a table of
 * plain functions. Each function first goes through instanceParams, which finds the current host,
 * logs the call and maps the effectRef to its ParamSet. A bad argument is recorded as a violation
 * and returned as ErrBadArgument, and the caller's output is written only on success.
 */
#include "hostsim/ParamUtilsSuite.h"

#include <cstring>
#include <string>

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"

namespace hostsim {

namespace {

// The instance's parameters, noting the call; null (and a violation) for an unknown effect.
ParamSet* instanceParams(const char* function, VtEffectRef effect)
{
    Host& host = requireCurrentHost(function);
    // Noted before the lookup, so a call with an unknown effectRef is logged as well.
    host.suites().noteCall(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION, function);
    ParamSet* params = host.paramsFor(effect);
    if (params == nullptr)
        host.violations().record(ViolationKind::UnknownEffectRef,
                                 std::string(function) + " with an effectRef of no instance");
    return params;
}

// The suite functions receive no host pointer, so the current host is looked up again here.
void badArgument(const std::string& text)
{
    requireCurrentHost("param utils").violations().record(ViolationKind::BadArgument, text);
}

int32_t keyframeCount(VtEffectRef effect, int32_t index, int32_t* count)
{
    ParamSet* params = instanceParams("keyframeCount", effect);
    if (params == nullptr) return ErrBadArgument;
    if (count == nullptr || index < 0 || index >= params->count()) {
        badArgument("keyframeCount of index " + std::to_string(index) +
                    (count == nullptr ? " without an address for the count" : ", no such parameter"));
        return ErrBadArgument;
    }
    *count = int32_t(params->keyframes(index).size());
    return ErrNone;
}

int32_t captureParamState(VtEffectRef effect, int32_t index, const void* start, const void* duration,
                          ParamStateToken* token)
{
    (void)start;  // the state covers all time; a span does not narrow it
    (void)duration;
    ParamSet* params = instanceParams("captureParamState", effect);
    if (params == nullptr) return ErrBadArgument;
    // Checked before stateToken, which takes the token by reference and tests only the index.
    if (token == nullptr) {
        badArgument("captureParamState without an address for the token");
        return ErrBadArgument;
    }
    if (!params->stateToken(index, *token)) {
        badArgument("captureParamState of index " + std::to_string(index) + ", no such parameter");
        return ErrBadArgument;
    }
    return ErrNone;
}

int32_t compareParamStates(VtEffectRef effect, const ParamStateToken* first, const ParamStateToken* second,
                           uint8_t* same)
{
    // The set is needed only to log the call and check the effectRef; the comparison uses the two
    // tokens alone.
    if (instanceParams("compareParamStates", effect) == nullptr) return ErrBadArgument;
    if (first == nullptr || second == nullptr || same == nullptr) {
        badArgument("compareParamStates with a null address");
        return ErrBadArgument;
    }
    *same = std::memcmp(first->bytes, second->bytes, sizeof first->bytes) == 0 ? 1 : 0;
    return ErrNone;
}

// The initialisers are positional and must follow the member order of ParamUtilsSuite3. Static
// storage keeps the table's address valid for callers that hold on to it.
constexpr ParamUtilsSuite3 kSuite = {keyframeCount, captureParamState, compareParamStates};

}  // namespace

const ParamUtilsSuite3* paramUtilsSuite() { return &kSuite; }

}  // namespace hostsim
