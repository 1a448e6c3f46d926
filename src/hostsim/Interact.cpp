/*
 * Routes the effect's interact calls to the current Host and keeps a record of them. Each table
 * entry looks up the host through requireCurrentHost, then passes the call to InteractCalls, to
 * StringService or, for addParam, to Host::declareParam, which comes back here for the armed fault
 * and the recording.
 */
#include "hostsim/Interact.h"

#include <string>

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"

namespace hostsim {

void InteractCalls::failAddParam(uint64_t n, int32_t code)
{
    addParamSeen_ = 0;
    addParamFailAt_ = n;
    addParamFailCode_ = code;
}

// Counts calls only while a fault is armed, and fires once: with n 2 the first call passes, the
// second fails and the third passes again. The code is written only when it fires.
bool InteractCalls::addParamFails(int32_t* code)
{
    if (addParamFailAt_ == 0 || ++addParamSeen_ != addParamFailAt_) return false;
    *code = addParamFailCode_;
    return true;
}

void InteractCalls::answerProgressAt(uint64_t n, int32_t answer)
{
    // The target is an absolute call number: after 5 calls, n 2 means call 7. This replaces any
    // responder set before.
    uint64_t target = progressCount_ + n;
    responder_ = [target, answer](int32_t, int32_t, uint64_t number) { return number == target ? answer : 0; };
}

// Leaves progressCount_ alone, since a target set by answerProgressAt is measured against it.
void InteractCalls::clear()
{
    addParam_.clear();
    progress_.clear();
    registerUi_.clear();
}

int32_t InteractCalls::reportProgress(int32_t done, int32_t total)
{
    // A bad pair such as 5 done of 4 is logged but still counted, answered and recorded.
    if (done < 0 || total < 0 || done > total)
        log_.record(ViolationKind::BadArgument, "reportProgress of " + std::to_string(done) + " done of " +
                                                    std::to_string(total));
    ++progressCount_;
    int32_t answer = responder_ ? responder_(done, total, progressCount_) : 0;
    progress_.push_back(ProgressCall{done, total, answer});
    return answer;
}

int32_t InteractCalls::registerUi(const CustomUiInfo* info)
{
    // Returns before uiRegistered_ is set, so a null call doesn't use up the one registration
    // allowed.
    if (info == nullptr) {
        log_.record(ViolationKind::BadArgument, "registerUi without a registration record");
        return ErrBadArgument;
    }
    // A repeat is logged, yet still recorded and answered like the first.
    if (uiRegistered_) log_.record(ViolationKind::ProtocolError, "registerUi called more than once");
    uiRegistered_ = true;
    registerUi_.push_back(*info);
    return registerUiResult_;
}

namespace {

// Records a violation unless the effect names this host or one of its instances.
void checkEffect(Host& host, VtEffectRef effect, const char* callback)
{
    if (!host.knowsEffect(effect))
        host.violations().record(ViolationKind::UnknownEffectRef,
                                 std::string(callback) + " with an effectRef of no instance");
}

int32_t interactAddParam(VtEffectRef effect, int32_t index, const ParamRecord* def)
{
    // No checkEffect here: declareParam checks the reference itself and refuses the call, whereas
    // the two callbacks below log it and carry on.
    return requireCurrentHost("addParam").declareParam(effect, index, def);
}

int32_t interactReportProgress(VtEffectRef effect, int32_t done, int32_t total)
{
    Host& host = requireCurrentHost("reportProgress");
    checkEffect(host, effect, "reportProgress");
    return host.interactCalls().reportProgress(done, total);
}

int32_t interactRegisterUi(VtEffectRef effect, const CustomUiInfo* info)
{
    Host& host = requireCurrentHost("registerUi");
    checkEffect(host, effect, "registerUi");
    return host.interactCalls().registerUi(info);
}

int32_t interactRegisterStrings(StringTableRef* ref, int32_t code)
{
    return requireCurrentHost("registerStrings").strings().registerStrings(ref, code);
}

const char* interactLookupString(StringTableRef ref, int32_t id, int32_t zero1, int32_t zero2)
{
    return requireCurrentHost("lookupString").strings().lookupString(ref, id, zero1, zero2);
}

void interactUnregisterStrings(StringTableRef* ref)
{
    requireCurrentHost("unregisterStrings").strings().unregisterStrings(ref);
}

}  // namespace

InteractCallbacks interactCallbacks()
{
    // The initialisers are positional, so their order must follow the fields of InteractCallbacks.
    return InteractCallbacks{interactAddParam,        interactReportProgress, interactRegisterUi,
                             interactRegisterStrings, interactLookupString,   interactUnregisterStrings};
}

}  // namespace hostsim
