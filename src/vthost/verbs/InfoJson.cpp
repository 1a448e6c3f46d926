/*
 * Builds the JSON report of a plug-in and prints it. The report starts with what can be read from
 * the file, and a library of this platform that passes the file checks is then loaded and run
 * through a session whose callbacks add the registration calls, version, About text and
 * parameters. All steps write into the same report object, so a session that stops early leaves
 * the later keys absent. The exit status and the failure line travel beside the report, and a
 * failure is also appended as the last problem.
 */
#include "vthost/verbs/InfoJson.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "hostsim/Host.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/reader/PiplDecoder.h"
#include "vthost/reader/RegistrationText.h"
#include "vthost/session/EffectSession.h"
#include "vthost/session/OpenPlugin.h"
#include "vthost/verbs/LoadedPlugin.h"

namespace vthost {

namespace {

using nlohmann::json;

constexpr const char* kVerb = "info";

// A text the plug-in handed over, read bounded.
std::string bounded(const char* text, std::size_t limit)
{
    // The search stops at limit, so a field filled to its end without a terminator is not read
    // past. With a limit of 8, "Glow" and its zero give 4 characters, and eight bytes without a
    // zero give all 8.
    const void* end = std::memchr(text, '\0', limit);
    return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : limit);
}

// A float as the shortest decimal that reads back as it: 0.1f as 0.1.
double shortest(float value)
{
    // Widening a float straight to double would show its rounding: 0.1f would be written as
    // 0.10000000149011612. Printed with 6 digits it is "0.1", strtof turns that back into the same
    // float, and so the double 0.1 goes into the report.
    char text[32];
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

// The location and byte count are set before decoding and "properties" after it, so these keys
// exist even for a resource that does not decode; "properties" is then an empty array and
// "format_version" is absent.
json resourceJson(const reader::LibraryContents& lib)
{
    json resource = {{"location", lib.registrationLocation}, {"bytes", lib.registration.size()}};
    json properties = json::array();
    try {
        const pipl::Resource decoded = pipl::decode(lib.registration);
        resource["format_version"] = decoded.formatVersion;
        for (const pipl::Property& p : decoded.properties) {
            json property = {{"vendor", pipl::fourCharText(p.vendor)}, {"key", pipl::fourCharText(p.key)},
                             {"id", p.id},   {"length", p.value.size()}, {"meaning", propertyMeaning(p.key)}};
            // A property has either "value" or "damaged". Catching the error here keeps the entry
            // and lets the loop go on to the next property.
            try {
                property["value"] = describePropertyValue(p);
            } catch (const reader::ReadError& e) {
                property["damaged"] = e.what();
            }
            properties.push_back(std::move(property));
        }
    } catch (const reader::ReadError&) {
        // registrationProblems says why.
    }
    resource["properties"] = std::move(properties);
    return resource;
}

// Fills the keys common to all parameters, then those of the type. index is the parameter's
// position counted from 1, the number bandParamName needs.
json parameterJson(const ParamRecord& p, int32_t index)
{
    const std::string setName = bandParamName(index);
    // A parameter without a --set name gets null for "set_name", not an empty string.
    // "varies_over_time" is the flag turned round: true when the cannot-vary bit is clear.
    json entry = {{"index", index}, {"name", bounded(p.name, sizeof p.name)},
                  {"set_name", setName.empty() ? json() : json(setName)}, {"flags", p.flags},
                  {"varies_over_time", (p.flags & ParamFlagCannotTimeVary) == 0}};
    // p.u is a union, so p.type must be checked before one of its members is read.
    if (p.type == ParamTypeCheckBox) {
        const CheckBoxValue& box = p.u.checkBox;
        entry.update({{"type", "check box"}, {"label", bounded(box.label, 256)}, {"value", box.value != 0},
                      {"default", box.defaultValue != 0}});
    } else if (p.type == ParamTypeFloatSlider) {
        const FloatSliderValue& s = p.u.floatSlider;
        entry.update({{"type", "float slider"}, {"valid_min", shortest(s.validMin)}, {"valid_max", shortest(s.validMax)},
                      {"slider_min", shortest(s.sliderMin)}, {"slider_max", shortest(s.sliderMax)},
                      {"value", shortest(s.value)}, {"default", shortest(s.defaultValue)}, {"precision", s.precision},
                      {"display", s.displayFlags == ParamDisplayPercent ? "percent" : "plain"}});
    } else {
        // A type not handled above is reported by its number, so "type" can be a string or a
        // number.
        entry["type"] = p.type == ParamTypeNoValue ? json("no value") : json(p.type);
    }
    // The key exists only when the flag is set, and holds an array of width and height.
    if ((p.uiFlags & ParamUiFlagCustomControl) != 0) entry["custom_control"] = {p.uiWidth, p.uiHeight};
    return entry;
}

json registrationCallJson(const hostsim::RegistrationCall& c)
{
    // The version is joined as text because a number would lose digits: major 1 and minor 10 give
    // "1.10", which as a number would read as 1.1.
    return {{"name_key", c.nameKey},
            {"match_name", c.matchName},
            {"category_key", c.categoryKey},
            {"entry_point", c.entryPointName},
            {"kind", describeKind(c.kind)},
            {"interface_version", std::to_string(c.interfaceMajor) + "." + std::to_string(c.interfaceMinor)},
            {"flags", c.flagsValue}};
}

// Loads the library and runs info's session into report; the exit status.
int addLoaded(const std::filesystem::path& path, const reader::LibraryContents& lib, json& report,
              std::string& failure)
{
    // The library is declared before the host and the script, so it is destroyed after them. The
    // callbacks below capture these locals by reference and must not be called once this function
    // has returned.
    hostsim::PluginLibrary library;
    if (const int status = mapPlugin(path, library, failure); status != ExitOk) return status;
    hostsim::Host host;
    SessionScript script;
    script.instance = false;
    // The result and the calls are recorded before the result is tested, so a registration that
    // failed still shows what the plug-in passed. The comparison with the resource is made only
    // for one that succeeded.
    script.registered = [&](hostsim::Host&, int32_t result, SessionOutcome& outcome) {
        json calls = json::array();
        for (const hostsim::RegistrationCall& c : host.registration().calls()) calls.push_back(registrationCallJson(c));
        report["registration"]["entry_function"] = {{"result", result}, {"calls", std::move(calls)}};
        if (result != ErrNone) return;
        if (const std::string disagreement = registrationDisagreement(host, lib); !disagreement.empty())
            outcome.fail(ExitMalformed, disagreement);
    };
    // Kept aside while the session runs, so that a failed About does not enter the outcome before
    // the parameters have been reported.
    std::string aboutFailure;
    script.globalSetUp = [&](hostsim::Session& session, SessionOutcome&) {
        // Read before About is sent, because lastOut() afterwards holds About's output.
        report["effect_version"] = describeEffectVersion(session.lastOut().version);
        if (const int32_t about = session.about(); about != ErrNone)
            aboutFailure = commandFailure("About", about, session.lastOut());
        else
            report["about"] = boundedMessage(session.lastOut());
    };
    script.paramsSetUp = [&](hostsim::Session&, int32_t, SessionOutcome&) {
        // The records are turned into JSON inside the callback, while the label strings they point
        // to are still registered with the host. Counting starts at 1 because index 0 is the
        // host's own input: three declarations get 1, 2 and 3.
        json params = json::array();
        int32_t index = 1;
        for (const ParamRecord& p : host.declarations()) params.push_back(parameterJson(p, index++));
        report["parameters"] = std::move(params);
    };
    SessionOutcome outcome = runSession(library, host, script);
    if (outcome.ok() && !aboutFailure.empty()) outcome.fail(ExitCommandFailed, aboutFailure);
    for (const std::string& p : outcome.problems) report["problems"].push_back({{"status", ExitHostRulesBroken}, {"message", p}});
    failure = outcome.failure;
    return outcome.status;
}

}  // namespace

json infoJson(const std::filesystem::path& path, int& status, std::string& failure)
{
    std::optional<reader::LibraryContents> read;
    status = checkPluginFile(path, failure, &read);
    // "loaded" and "problems" are set from the start, so a program reading the object finds them
    // even when the file could not be read or nothing is wrong.
    json report = {{"plugin", path.string()}, {"loaded", false}, {"problems", json::array()}};
    if (read) {
        const reader::LibraryContents& lib = *read;
        const bool native = reader::isNativeLibrary(lib);
        report["file"] = {{"format", reader::describeFormat(lib)}, {"this_platform", native}};
        report["version_resource"] = lib.version.empty() ? json() : json(lib.version);
        report["registration"] = {{"resource", resourceJson(lib)}};
        json exports = json::array();
        for (const reader::ExportedSymbol& s : lib.exports) exports.push_back(s.name);
        report["exports"] = std::move(exports);
        report["imports"] = lib.imports;
        for (const PluginProblem& p : registrationProblems(lib))
            report["problems"].push_back({{"status", p.status}, {"message", p.message}});
        // Resetting status also keeps the failure text of an ExitLoadFailed out of the problems.
        // When neither branch applies, the status of the file checks stands and is appended below.
        if (!native && (status == ExitOk || status == ExitLoadFailed)) {
            status = ExitOk;  // all that can be known here is read from the file
        } else if (status == ExitOk) {
            report["loaded"] = true;
            status = addLoaded(path, lib, report, failure);
        }
    }
    if (status != ExitOk) report["problems"].push_back({{"status", status}, {"message", failure}});
    return report;
}

int printInfoJson(const std::filesystem::path& path)
{
    int status = ExitOk;
    std::string failure;
    // The object is printed for a failure as well, so stdout carries the report whatever the exit
    // status. The replace handler is needed because dump's default one throws on bytes that are
    // not UTF-8.
    const json report = infoJson(path, status, failure);
    // Texts from the plug-in that are not UTF-8 come out with U+FFFD in their place.
    std::printf("%s\n", report.dump(2, ' ', false, json::error_handler_t::replace).c_str());
    return status == ExitOk ? ExitOk : reportFailure(kVerb, "", failure, status);
}

}  // namespace vthost
