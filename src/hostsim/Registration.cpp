/*
 * Gives effects a callback to register through and records what each call passed. The callback
 * finds the current host's Registration and copies the texts, then receive checks the host
 * pointer, stores the call and answers with the configured result.
 */
#include "hostsim/Registration.h"

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"

namespace hostsim {

std::string Registration::copyText(const char* text, const char* what)
{
    if (text == nullptr) {
        log_.record(ViolationKind::BadArgument, std::string("registration without a ") + what);
        return "";
    }
    // The scan stops at kMaxText, so a text without a terminator is read for at most 4096 bytes.
    std::size_t length = 0;
    while (length < kMaxText && text[length] != '\0') ++length;
    return std::string(text, length);
}

int32_t Registration::receive(const RegistrationCall& call)
{
    // A wrong pointer is only logged: the call is still stored and answered with result_.
    if (call.hostPtr != hostPointer())
        log_.record(ViolationKind::BadArgument, "registration callback given a host pointer the host did not pass");
    calls_.push_back(call);
    return result_;
}

namespace {

int32_t registerEffect(void* hostPtr, const char* nameKey, const char* matchName, const char* categoryKey,
                       const char* entryPointName, uint32_t kind, int32_t interfaceMajor,
                       int32_t interfaceMinor, int32_t flagsValue)
{
    Registration& r = requireCurrentHost("registration callback").registration();
    // Braced initialisers run left to right, so null texts are logged in this order, before a
    // wrong host pointer.
    return r.receive(RegistrationCall{hostPtr, r.copyText(nameKey, "name key"),
                                      r.copyText(matchName, "match name"),
                                      r.copyText(categoryKey, "category key"),
                                      r.copyText(entryPointName, "entry point name"), kind,
                                      interfaceMajor, interfaceMinor, flagsValue});
}

}  // namespace

RegisterEffectFn registrationCallback() { return registerEffect; }

}  // namespace hostsim
