/*
 * Ties the services to one host and keeps the parameter declarations in step across its instances.
 * An accepted addParam goes through declareParam into declared_ and into each set in instances_,
 * while addInstance replays declared_ into a set that joins later. beginParamsSetup empties both
 * sides together, so indexes start at 1 again.
 */
#include "hostsim/Host.h"

#include <cstring>
#include <string>

#include "hostsim/CommandName.h"
#include "hostsim/ParamUtilsSuite.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim {

SoundDesc defaultSound()
{
    SoundDesc sound{};
    sound.sampleRate = 44100.0;
    sound.channelCount = 2;
    sound.format = SoundFormatFloat;
    sound.bytesPerSample = 4;
    return sound;
}

Host::Host()
    : handles_(violations_),
      utils_(violations_),
      interact_(violations_),
      strings_(violations_),
      suites_(violations_),
      registration_(violations_)
{
    // The host's own set joins instances_ directly, as there are no declarations to replay yet.
    suites_.registerSuite(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION, paramUtilsSuite());
    instances_[effectRef()] = &params_;
}

Host::~Host() = default;

int32_t Host::registerEffect(PluginDataEntryFn entry)
{
    if (entry == nullptr) return ErrBadArgument;
    // The entry function may call back before it returns, and callbacks find their host through
    // the current scope.
    HostScope scope(*this);
    return entry(registration_.hostPointer(), registrationCallback());
}

VtEffectRef Host::effectRef() const
{
    return reinterpret_cast<VtEffectRef>(const_cast<char*>(&effectTag_));
}

InData Host::makeInData() const
{
    InData in{};
    in.interact = interactCallbacks();
    in.utils = utilCallbacks();
    in.effectRef = effectRef();
    in.globalData = globalData_;
    in.sourceSound = defaultSound();
    in.suiteBroker = brokerPresent_ ? suiteBrokerTable() : nullptr;
    return in;
}

OutData Host::makeOutData() const
{
    OutData out{};
    out.globalData = globalData_;
    return out;
}

ParamSet* Host::paramsFor(VtEffectRef effect)
{
    auto it = instances_.find(effect);
    return it != instances_.end() ? it->second : nullptr;
}

bool Host::knowsEffect(VtEffectRef effect) const { return instances_.count(effect) != 0; }

void Host::addInstance(VtEffectRef effect, ParamSet& params)
{
    // Emptied first, or a set that already held parameters would get the declarations behind them
    // and its indexes would no longer match declared_.
    params.reset();
    for (const ParamRecord& def : declared_) params.append(def);
    // Only the pointer is kept, so the set must outlive its entry here.
    instances_[effect] = &params;
}

void Host::removeInstance(VtEffectRef effect)
{
    // The host's own entry stays, because makeInData keeps handing out its reference.
    if (effect != effectRef()) instances_.erase(effect);
}

void Host::beginParamsSetup()
{
    declared_.clear();
    for (auto& [effect, params] : instances_) params->reset();
    interact_.allowUiRegistration();
}

int32_t Host::declareParam(VtEffectRef effect, int32_t index, const ParamRecord* def)
{
    // The result starts as ErrBadArgument, which is what every refusal below returns and records.
    AddParamCall call{effect, index, def != nullptr ? *def : ParamRecord{}, ErrBadArgument};
    auto refuse = [&](ViolationKind kind, const std::string& text) {
        violations_.record(kind, "addParam: " + text);
        interact_.recordAddParam(call);
        return call.result;
    };
    if (!knowsEffect(effect)) return refuse(ViolationKind::UnknownEffectRef, "effectRef of no instance");
    int32_t command = violations_.currentCommand();
    if (command != kNoCommand && command != CmdParamsSetup)
        return refuse(ViolationKind::ProtocolError, "called during " + commandName(command));
    if (def == nullptr) return refuse(ViolationKind::BadArgument, "null declaration");

    // Calls refused above don't count towards the armed fault, but one with a bad index or
    // declaration does, since those checks come later.
    if (interact_.addParamFails(&call.result)) {
        interact_.recordAddParam(call);
        return call.result;
    }
    // With two parameters declared, next is 3: index -1 or 3 passes, 2 or 4 is refused.
    int32_t next = int32_t(declared_.size()) + 1;
    // The extra zero byte ends a name that fills its whole field.
    char name[VT_PARAM_NAME_SIZE + 1] = {};
    std::memcpy(name, def->name, VT_PARAM_NAME_SIZE);
    std::string which = "parameter " + std::to_string(next) + " \"" + name + "\"";
    if (index != -1 && index != next)
        return refuse(ViolationKind::BadParamDeclaration,
                      which + " given index " + std::to_string(index) + ", not -1 or the next index");
    std::string problem = declarationProblem(*def);
    if (!problem.empty()) return refuse(ViolationKind::BadParamDeclaration, which + ": " + problem);

    // Reached only after every check, so a refused declaration changes no set.
    declared_.push_back(*def);
    for (auto& [ref, params] : instances_) params->append(*def);
    call.result = ErrNone;
    interact_.recordAddParam(call);
    return ErrNone;
}

}  // namespace hostsim
