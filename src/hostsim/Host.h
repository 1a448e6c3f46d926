// The host stand-in: one effect loaded into one host. It owns the services
// the plug-in reaches through InData (handles, utils, interact callbacks,
// strings, suites), the parameter declarations, the global data, and the
// violation log they all write to. Callbacks reach it through the current
// HostScope; Session makes one around every command.
//
// Instances: the Host itself is one (its effectRef serves InData built with
// makeInData), and every Session adds one with a ParamSet of its own. All
// share the declarations of the last ParamsSetup and the one global data; a
// new ParamsSetup starts every instance's parameters afresh.
//
// Threads: a Host, its services and its sessions belong to one thread at a
// time, like the commands of one effect instance. Instances that run at once
// on different threads each get a Host of their own; Hosts share nothing.
#pragma once

#include <map>
#include <vector>

#include "hostsim/CurrentHost.h"
#include "hostsim/HandleTable.h"
#include "hostsim/Interact.h"
#include "hostsim/ParamSet.h"
#include "hostsim/Registration.h"
#include "hostsim/StringService.h"
#include "hostsim/SuiteRegistry.h"
#include "hostsim/Utils.h"
#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

// 44100 Hz, two channels, 32-bit float samples, no data.
SoundDesc defaultSound();

class Host {
public:
    // A host offering "KX Param Utils Suite" v3 and nothing else yet.
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    ViolationLog& violations() { return violations_; }
    HandleTable& handles() { return handles_; }
    UtilsCalls& utilsCalls() { return utils_; }
    InteractCalls& interactCalls() { return interact_; }
    StringService& strings() { return strings_; }
    SuiteRegistry& suites() { return suites_; }
    Registration& registration() { return registration_; }

    // Calls PluginDataEntryFunction with this host's pointer and callback; returns its result.
    int32_t registerEffect(PluginDataEntryFn entry);

    // The host's own instance reference, used by makeInData.
    VtEffectRef effectRef() const;
    // InData as the host fills it outside a Session: callback tables, the broker
    // (unless absent), this host's effectRef and global data, quality 0,
    // defaultSound(), no spans. Use it inside a HostScope.
    InData makeInData() const;
    // OutData as the host fills it before a command: zero but for globalData.
    OutData makeOutData() const;
    // Whether InData carries the broker (false: suiteBroker null).
    void setBrokerPresent(bool present) { brokerPresent_ = present; }

    // The global data handle the host passes with every command.
    VtHandle globalData() const { return globalData_; }
    void setGlobalData(VtHandle handle) { globalData_ = handle; }

    // The parameters of the host's own instance.
    ParamSet& params() { return params_; }
    // The parameters of an instance; null for an unknown effectRef.
    ParamSet* paramsFor(VtEffectRef effect);
    // Whether effect names the host's instance or a Session's.
    bool knowsEffect(VtEffectRef effect) const;
    // Adds an instance; its set receives the current declarations. Session does this.
    void addInstance(VtEffectRef effect, ParamSet& params);
    void removeInstance(VtEffectRef effect);

    // The parameters declared since the last ParamsSetup began (index 1 first).
    const std::vector<ParamRecord>& declarations() const { return declared_; }
    // Forgets the declarations and resets every instance's set, for a new ParamsSetup.
    void beginParamsSetup();
    // addParam's work: checks the call and the declaration, honours an armed
    // fault, and appends the parameter to every instance.
    int32_t declareParam(VtEffectRef effect, int32_t index, const ParamRecord* def);

private:
    ViolationLog violations_;
    HandleTable handles_;
    UtilsCalls utils_;
    InteractCalls interact_;
    StringService strings_;
    SuiteRegistry suites_;
    Registration registration_;
    std::vector<ParamRecord> declared_;
    ParamSet params_;
    std::map<VtEffectRef, ParamSet*> instances_;
    VtHandle globalData_ = nullptr;
    bool brokerPresent_ = true;
    char effectTag_ = 0;  // its address is the host's effectRef
};

}  // namespace hostsim
