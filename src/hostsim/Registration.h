// The registration callback the host hands to PluginDataEntryFunction, and
// the record of what the effect registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

struct RegistrationCall {
    void* hostPtr;
    std::string nameKey;
    std::string matchName;
    std::string categoryKey;
    std::string entryPointName;
    uint32_t kind;
    int32_t interfaceMajor;
    int32_t interfaceMinor;
    int32_t flagsValue;
};

class Registration {
public:
    // Texts longer than this are cut when copied.
    static constexpr std::size_t kMaxText = 4096;

    explicit Registration(ViolationLog& log) : log_(log) {}

    // The host pointer passed to PluginDataEntryFunction; the callback expects it back.
    void* hostPointer() { return this; }
    // What the callback answers (after recording).
    void setResult(int32_t code) { result_ = code; }
    // Every callback call, strings copied.
    const std::vector<RegistrationCall>& calls() const { return calls_; }

    // The callback's work.
    int32_t receive(const RegistrationCall& call);
    // Copies a text from the effect, bounded; null reads as "" and is a violation.
    std::string copyText(const char* text, const char* what);

private:
    ViolationLog& log_;
    int32_t result_ = ErrNone;
    std::vector<RegistrationCall> calls_;
};

// The callback to pass to PluginDataEntryFunction; it reports to the current Host.
RegisterEffectFn registrationCallback();

}  // namespace hostsim
