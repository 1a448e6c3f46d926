/*
 * Loads a library, runs a session on it and prints what the plug-in answers at each step. The text
 * is printed by callbacks given to runSession, so its order on stdout is the order in which the
 * session calls them. The callbacks share a few local flags that record how far the session came,
 * and the code after runSession uses them together with the outcome to choose the closing lines
 * and the exit status. The comparison of the loaded registration with the resource serves the JSON
 * report as well.
 */
#include "vthost/verbs/LoadedPlugin.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "hostsim/Host.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/cli/TextTable.h"
#include "vthost/reader/PiplDecoder.h"
#include "vthost/reader/RegistrationText.h"
#include "vthost/session/EffectSession.h"
#include "vthost/session/OpenPlugin.h"

namespace vthost {

namespace {

// Texts the plug-in hands over (returnMessage, labels) are read bounded.
std::string boundedText(const char* text, std::size_t limit)
{
    // The null test must come first, since memchr may not be given a null pointer.
    if (text == nullptr) return "";
    // Without a zero byte within limit the whole limit is taken: with a limit of 4, "ab" and its
    // zero give 2 characters, and "abcd" without one gives 4.
    const void* end = std::memchr(text, '\0', limit);
    return std::string(text, end ? static_cast<const char*>(end) - text : limit);
}

// fmt must hold exactly one conversion for a double, such as "%g". A result longer than 63
// characters is cut off.
std::string format(const char* fmt, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

// Gives the whole value in hex, then in brackets the meaning of each known bit and, last, the bits
// without a name as one hex number.
std::string describeParamFlags(uint32_t flags)
{
    if (flags == 0) return "0";
    std::string meaning;
    // Starts with all the bits and loses each one that name() explains, so whatever is left at the
    // end is unknown and is still shown instead of being dropped.
    uint32_t rest = flags;
    auto name = [&](uint32_t bit, const char* text) {
        if ((flags & bit) == 0) return;
        meaning += (meaning.empty() ? "" : ", ") + std::string(text);
        rest &= ~bit;
    };
    name(ParamFlagCannotTimeVary, "cannot vary over time");
    name(ParamFlagBandGroup, "band group");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", unsigned(flags));
    if (rest != 0) {
        char unknown[24];
        std::snprintf(unknown, sizeof unknown, "0x%X", unsigned(rest));
        meaning += (meaning.empty() ? "" : ", ") + std::string(unknown);
    }
    return std::string(hex) + " (" + meaning + ")";
}

// One row per declared parameter; index 0 is the host's input.
TextTable parameterTable(const std::vector<ParamRecord>& declared)
{
    // Each row must fill these 13 columns: 3 cells are set at the start, each type branch adds 8,
    // and flags and control make the last 2. A new column needs a cell in all four branches, with
    // "-" where it does not apply.
    TextTable table({"#", "name", "--set name", "label", "type", "valid range", "slider range", "value", "default", "precision",
                     "display", "flags", "control"});
    // The records hold only what the plug-in declared, so the first one gets index 1.
    // bandParamName takes the same index.
    int index = 1;
    for (const ParamRecord& p : declared) {
        const std::string setName = bandParamName(index);
        std::vector<std::string> row = {std::to_string(index), quoted(boundedText(p.name, sizeof p.name)),
                                        setName.empty() ? "-" : setName};
        ++index;
        // p.type says which member of the union p.u is filled, so only the branch for that type
        // may read it.
        if (p.type == ParamTypeCheckBox) {
            const CheckBoxValue& box = p.u.checkBox;
            row.insert(row.end(), {quoted(boundedText(box.label, 256)), "check box", "-", "-",
                                   box.value != 0 ? "on" : "off", box.defaultValue != 0 ? "on" : "off", "-", "-"});
        } else if (p.type == ParamTypeFloatSlider) {
            const FloatSliderValue& s = p.u.floatSlider;
            row.insert(row.end(), {"-", "float slider", format("%g", s.validMin) + " .. " + format("%g", s.validMax),
                                   format("%g", s.sliderMin) + " .. " + format("%g", s.sliderMax),
                                   format("%g", s.value), format("%g", s.defaultValue), std::to_string(s.precision),
                                   s.displayFlags == ParamDisplayPercent ? "percent"
                                   : s.displayFlags == ParamDisplayPlain ? "plain"
                                                                         : std::to_string(s.displayFlags)});
        } else if (p.type == ParamTypeNoValue) {
            row.insert(row.end(), {"-", "no value", "-", "-", "-", "-", "-", "-"});
        } else {
            // An unhandled type keeps its row and shows its number: type 7 reads "type 7".
            row.insert(row.end(), {"-", "type " + std::to_string(p.type), "-", "-", "-", "-", "-", "-"});
        }
        row.push_back(describeParamFlags(p.flags));
        std::string control = "-";
        // Without ui flags the cell stays "-". The custom-control bit decides the wording, and the
        // size follows in either case: a custom control 200 wide and 40 high reads "custom 200 x
        // 40".
        if (p.uiFlags != 0) {
            control = (p.uiFlags & ParamUiFlagCustomControl) != 0 ? "custom" : "ui flags " + std::to_string(p.uiFlags);
            control += " " + std::to_string(p.uiWidth) + " x " + std::to_string(p.uiHeight);
        }
        row.push_back(control);
        table.add(std::move(row));
    }
    return table;
}

std::string describeEventFlags(uint32_t flags)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", unsigned(flags));
    std::string meaning;
    // The known bit is named first and the remaining ones are summed up as "other bits". With no
    // bit set the brackets are left out and only "0x0" is returned.
    if ((flags & CustomUiEventsEffectControls) != 0) meaning = "events of the effect-controls panel";
    if ((flags & ~uint32_t(CustomUiEventsEffectControls)) != 0)
        meaning += std::string(meaning.empty() ? "" : ", ") + "other bits";
    return std::string(hex) + (meaning.empty() ? "" : " (" + meaning + ")");
}

void printRegistrationCalls(hostsim::Host& host, int32_t result)
{
    // This is the pointer the host gave the plug-in. Comparing it with the one in each callback
    // call shows whether it came back unchanged.
    void* const hostPointer = host.registration().hostPointer();
    const auto& calls = host.registration().calls();
    std::printf("\nRegistration through PluginDataEntryFunction: result %d, %zu callback call%s\n", int(result),
                calls.size(), calls.size() == 1 ? "" : "s");
    // Each call gets a table of its own, with property names on the left and values on the right;
    // without calls only the count is printed.
    for (const auto& c : calls) {
        TextTable t({"", ""});
        t.add({"name key", quoted(c.nameKey)});
        t.add({"match name", quoted(c.matchName)});
        t.add({"category key", quoted(c.categoryKey)});
        t.add({"entry point", quoted(c.entryPointName)});
        t.add({"kind", describeKind(c.kind)});
        t.add({"interface version", std::to_string(c.interfaceMajor) + "." + std::to_string(c.interfaceMinor)});
        t.add({"flags value", std::to_string(c.flagsValue)});
        t.add({"host pointer", c.hostPtr == hostPointer ? "passed back" : "not the one given"});
        t.print(stdout, "  ");
    }
}

void printMultiline(const std::string& text, const char* indent)
{
    std::size_t start = 0;
    // The test is <= so that the empty piece after a final line break is printed too: "a\n" has
    // size 2, start becomes 2, and one more blank line comes out. An empty text gives one blank
    // line.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Blank lines get no indent, so they carry no trailing spaces: "One\n\nTwo" prints an
        // indented One, an empty line and an indented Two.
        std::printf("%s%s\n", line.empty() ? "" : indent, line.c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

// Compares each callback call with the resource and returns a sentence about the first difference,
// the entry point being checked before the match name. An empty result means that no difference
// was found, which includes a resource that cannot be decoded and a registration without calls.
std::string registrationDisagreement(hostsim::Host& host, const reader::LibraryContents& contents)
{
    pipl::Registration resource;
    try {
        resource = pipl::interpret(pipl::decode(contents.registration));
    } catch (const reader::ReadError&) {
        return "";  // the file's checks have said so already
    }
    for (const hostsim::RegistrationCall& c : host.registration().calls()) {
        // A property the resource does not have leaves its optional empty and is not compared.
        if (resource.entryPoint && c.entryPointName != *resource.entryPoint)
            return "PluginDataEntryFunction registers the entry point " + vthost::quoted(c.entryPointName) +
                   ", the registration resource names " + vthost::quoted(*resource.entryPoint);
        if (resource.matchName && c.matchName != *resource.matchName)
            return "PluginDataEntryFunction registers the match name " + vthost::quoted(c.matchName) +
                   ", the registration resource says " + vthost::quoted(*resource.matchName);
    }
    return "";
}

int printLoadedPlugin(const std::filesystem::path& path, const std::string& displayName,
                      const reader::LibraryContents& contents)
{
    constexpr const char* kVerb = "info";
    hostsim::PluginLibrary library;
    std::string problem;
    // The library must be mapped before a session can run on it, so a failure here ends the
    // function with nothing printed by the callbacks.
    if (const int status = mapPlugin(path, library, problem); status != ExitOk)
        return reportFailure(kVerb, "", problem, status);

    hostsim::Host host;
    SessionScript script;
    script.instance = false;
    // Becomes true only after a result of ErrNone that agrees with the resource. While it is false
    // the function ends after the session without the host-check section.
    bool registeredAsResourceSays = false;
    bool setUp = false;
    bool setdownFailed = false;
    // A failed About is the first failure, but info goes on to show the
    // parameters, as a host goes on after an About box it cannot fill.
    std::string aboutFailure;
    // The calls are printed before the result is looked at, so they are visible for a failed
    // registration too.
    script.registered = [&](hostsim::Host&, int32_t registered, SessionOutcome& outcome) {
        printRegistrationCalls(host, registered);
        if (registered != ErrNone) return;
        if (const std::string disagreement = registrationDisagreement(host, contents); !disagreement.empty()) {
            std::printf("  warning: %s\n", disagreement.c_str());
            outcome.fail(ExitMalformed, disagreement);
            return;
        }
        registeredAsResourceSays = true;
    };
    script.commandFailed = [&](const char* command, int32_t result, const OutData& out) {
        const std::string message = boundedText(out.returnMessage, sizeof out.returnMessage);
        std::printf("%s: error %d%s%s\n", command, int(result), message.empty() ? "" : ": ", message.c_str());
        // Comparing through string_view compares the characters; == on two char pointers would
        // compare addresses. The flag keeps the ended callback from printing that GlobalSetdown
        // went well.
        if (std::string_view(command) == "GlobalSetdown") setdownFailed = true;
    };
    script.globalSetUp = [&](hostsim::Session& session, SessionOutcome&) {
        setUp = true;
        // out is used up before About is sent; afterwards lastOut() is asked again, because by
        // then it holds the output of About.
        const OutData& out = session.lastOut();
        std::printf("\nGlobalSetup: ok; version %s; out flags %s\n", describeEffectVersion(out.version).c_str(),
                    describeGlobalFlags(out.outFlags).c_str());
        if (const int32_t about = session.about(); about != ErrNone) {
            // About is sent by this callback itself, so it also has to report the error itself,
            // through the same function and in the same form as the other commands.
            script.commandFailed("About", about, session.lastOut());
            aboutFailure = commandFailure("About", about, session.lastOut());
        } else {
            std::printf("\nAbout:\n");
            printMultiline(boundedText(session.lastOut().returnMessage, VT_RETURN_MESSAGE_SIZE), "  ");
        }
    };
    // Also prints for a result other than ErrNone, with the error number in place of "ok", so
    // parameters declared before the error are still listed.
    script.paramsSetUp = [&](hostsim::Session& session, int32_t result, SessionOutcome&) {
        const auto& declared = host.declarations();
        std::printf("\nParamsSetup: %s; %zu parameter%s declared; numParams %d\n",
                    result == ErrNone ? "ok" : ("error " + std::to_string(result)).c_str(), declared.size(),
                    declared.size() == 1 ? "" : "s", int(session.lastOut().numParams));
        // The labels are the host's lookup answers: printed while the strings are registered.
        if (declared.empty()) {
            std::printf("  The parameters are not declared yet.\n");
        } else {
            std::printf("  (index 0 is the layer's input, which the host adds)\n");
            parameterTable(declared).print(stdout, "  ");
        }
        const auto& ui = host.interactCalls().registerUiCalls();
        if (ui.empty()) std::printf("Custom UI: not registered\n");
        for (const CustomUiInfo& info : ui)
            std::printf("Custom UI: registered; event flags %s\n", describeEventFlags(info.eventFlags).c_str());
    };
    // Prints only if GlobalSetup succeeded and GlobalSetdown did not fail. In the other cases
    // there was nothing to take down or the error line is out already.
    script.ended = [&] {
        if (setUp && !setdownFailed) std::printf("\nGlobalSetdown: ok\n");
    };
    // The callbacks above run and print during this call. They refer to locals of this function,
    // which all live until it returns.
    SessionOutcome outcome = runSession(library, host, script);
    // About is sent straight after GlobalSetup, so its failure takes the place of one that came
    // later in the session.
    if (!aboutFailure.empty()) {
        outcome.status = ExitCommandFailed;
        outcome.failure = aboutFailure;
    }
    if (!registeredAsResourceSays) return reportFailure(kVerb, displayName, outcome.failure, outcome.status);

    if (!outcome.problems.empty()) {
        std::printf("\nHost checks: %zu problem%s\n", outcome.problems.size(), outcome.problems.size() == 1 ? "" : "s");
        for (const std::string& p : outcome.problems) std::printf("  %s\n", p.c_str());
        // The failure text is repeated in the closing report, so it points back to the list just
        // printed.
        if (outcome.status == ExitHostRulesBroken) outcome.failure += " (listed above)";
    } else {
        std::printf("\nHost checks: no problems\n");
    }
    return outcome.ok() ? ExitOk : reportFailure(kVerb, displayName, outcome.failure, outcome.status);
}

}  // namespace vthost
