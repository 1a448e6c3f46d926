/*
 * Asks a plug-in for its parameters in a forked child and hands them to the caller as JSON. The
 * child opens the library, runs a session without an instance, collects the named check boxes and
 * sliders while the plug-in's strings are valid, and reports one text: a status, a newline, then
 * JSON or an error. The parent waits for at most the given time and splits that text again, so
 * both sides must keep to the same format.
 */
#include "vthost/preview/ParamDeclarations.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostsim/Host.h"
#include "hostsim/Session.h"
#include "vthost/child/ChildProcess.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/session/EffectSession.h"
#include "vthost/session/OpenPlugin.h"

namespace vthost::preview {

namespace {

// A text of the plug-in's, read no further than its terminator or limit.
std::string boundedText(const char* text, std::size_t limit)
{
    if (text == nullptr) return "";
    // memchr stops at limit, so a text that fills its field without a terminator is taken whole
    // and nothing beyond it is read.
    const void* end = std::memchr(text, '\0', limit);
    return std::string(text, end ? static_cast<const char*>(end) - text : limit);
}

// A declared float with the digits a float holds: 0.1f as 0.1.
double shortest(float value)
{
    char text[32];
    // Widened directly, 0.1f would reach the JSON as 0.10000000149011612; seven significant digits
    // read back give the double nearest 0.1.
    std::snprintf(text, sizeof text, "%.7g", double(value));
    return std::strtod(text, nullptr);
}

// Any type but a check box is read as a float slider from the union p.u, so the caller must pass
// only these two types.
nlohmann::json describe(const ParamRecord& p, const std::string& setName)
{
    nlohmann::json entry = {{"name", setName}, {"label", boundedText(p.name, sizeof p.name)},
                            {"can_vary", (p.flags & ParamFlagCannotTimeVary) == 0}};
    if (p.type == ParamTypeCheckBox) {
        entry["kind"] = "switch";
        entry["text"] = boundedText(p.u.checkBox.label, 256);
        entry["default"] = p.u.checkBox.defaultValue != 0 ? "on" : "off";
        return entry;
    }
    const FloatSliderValue& s = p.u.floatSlider;
    entry["kind"] = "number";
    entry["min"] = shortest(s.validMin);
    entry["max"] = shortest(s.validMax);
    entry["slider_min"] = shortest(s.sliderMin);
    entry["slider_max"] = shortest(s.sliderMax);
    entry["default"] = shortest(s.defaultValue);
    entry["precision"] = s.precision;
    entry["display"] = s.displayFlags == ParamDisplayPercent ? "percent" : "plain";
    if (setName.ends_with(".boost")) entry["db_per_percent"] = boostFullScaleDb() / 100.0;
    return entry;
}

// In the child: the effect's session without an instance (GlobalSetup,
// ParamsSetup, GlobalSetdown), and the verdict "STATUS\nJSON" or "STATUS\nERROR".
void declareInChild(const std::filesystem::path& plugin)
{
    watchThePlugin();
    hostsim::PluginLibrary library;
    std::string problem;
    if (const int status = openPlugin(plugin, library, problem); status != ExitOk) {
        reportVerdict(std::to_string(status) + "\n" + problem);
        return;
    }
    hostsim::Host host;
    nlohmann::json params = nlohmann::json::array();
    SessionScript script;
    script.instance = false;
    // Read while the effect's strings are registered: the labels are its.
    script.paramsSetUp = [&](hostsim::Session&, int32_t result, SessionOutcome&) {
        // After a failed ParamsSetup the list stays empty; the session's outcome is judged once
        // runSession returns.
        if (result != ErrNone) return;
        const std::vector<ParamRecord>& declared = host.declarations();
        for (std::size_t i = 0; i < declared.size(); ++i) {
            // Names are asked for by a number one above the position in the list, so declared[0]
            // is parameter 1. An empty name means that the parameter cannot be set and is left
            // out.
            const std::string setName = bandParamName(int32_t(i + 1));
            const uint32_t type = declared[i].type;
            if (!setName.empty() && (type == ParamTypeCheckBox || type == ParamTypeFloatSlider))
                params.push_back(describe(declared[i], setName));
        }
    };
    const SessionOutcome outcome = runSession(library, host, script);
    if (!outcome.ok()) {
        const std::string failure = outcome.status == ExitHostRulesBroken
                                        ? outcome.failure + " declaring its parameters: " + outcome.problems.front()
                                        : outcome.failure;
        reportVerdict(std::to_string(outcome.status) + "\n" + failure);
        return;
    }
    reportVerdict("0\n" + nlohmann::json{{"params", params}}.dump());
}

}  // namespace

Declarations readDeclarations(const std::filesystem::path& plugin, double timeoutSeconds)
{
    Declarations result;
    ChildProcess child;
    if (child.fork()) {
        declareInChild(plugin);
        // _exit runs no exit handlers or static destructors, which here would be the child's
        // copies of the server's, but it does not flush stdio either, hence the flush first.
        std::fflush(nullptr);
        ::_exit(0);
    }
    const ChildEnd end = child.wait(timeoutSeconds);
    // Only the first newline separates, so the error text after it may have several lines.
    const std::size_t newline = end.verdict.find('\n');
    // A child that crashed, ran out of time or left no complete verdict has no status of its own
    // to pass on.
    if (!end.answered(0) || newline == std::string::npos) {
        result.status = ExitPluginEnded;
        result.error = describeUnanswered(end);
        return result;
    }
    result.status = std::stoi(end.verdict.substr(0, newline));
    const std::string body = end.verdict.substr(newline + 1);
    if (result.status != ExitOk) {
        result.error = body;
        return result;
    }
    result.json = nlohmann::json::parse(body);
    result.ok = true;
    return result;
}

}  // namespace vthost::preview
