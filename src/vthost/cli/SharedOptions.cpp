/*
 * Defines options that verbs have in common, each with its help text and a callback that takes the
 * value. A callback with a value returns an empty string to accept it or the refusal's wording,
 * and changes its target only on acceptance. The callbacks hold references to the caller's
 * variables, which must therefore outlive the parsing. outputKindName() belongs after parsing,
 * when both the output's name and --as are known.
 */
#include "vthost/cli/SharedOptions.h"

#include <cstdio>
#include <optional>

#include "vthost/cli/OptionValue.h"

namespace vthost {

void addParamOptions(CommandLine& line, ParamOptions& params)
{
    // ParamOptions::add() answers with a bool and a message; the lambda turns that into the
    // empty-or-message form.
    line.add({"--set", "bandK.FIELD=VALUE", "set a band parameter (K = 1, 2, 3)", "NAME=VALUE"},
             [&params](const std::string& text) {
                 std::string error;
                 return params.add(false, text, error) ? std::string() : error;
             });
    line.add({"--key", "bandK.FIELD=T:V[,T:V...]", "keyframes, T in seconds; linear between them",
              "NAME=TIME:VALUE[,TIME:VALUE...]",
              "      FIELD: enabled (on|off), frequency (Hz), bandwidth (percent),\n"
              "             boost (percent, negative cuts; or decibels, as 6dB: 100 percent\n"
              "             is 20 log10(4) = 12.04 dB); values must lie in the ranges\n"
              "             the plug-in declares. The switches cannot vary over time.\n"
              "             The bandwidth is a percentage of 0 Hz ... 0.49 x the rate, so\n"
              "             one setting is wider in Hz at a higher rate (20: about 780 Hz\n"
              "             at 8000 Hz, 4300 Hz at 44100 Hz, 37600 Hz at 384000 Hz) and\n"
              "             sounds different; the panel's graph is drawn for 44100 Hz.\n"},
             [&params](const std::string& text) {
                 std::string error;
                 return params.add(true, text, error) ? std::string() : error;
             });
}

void addAtOption(CommandLine& line, double& seconds, const char* what)
{
    // The lambda copies this pointer, not the text, which works because a string literal lasts for
    // the whole program.
    const char* needs = "a number of seconds from 0, the layer's start";
    line.add({"--at", "SECONDS", std::string(what) + " (0)", needs}, [&seconds, needs](const std::string& text) {
        const std::optional<double> value = parseFiniteNumber(text);
        // Tests for a missing value first, as an empty optional must not be dereferenced. On
        // refusal seconds keeps what it held.
        if (!value || *value < 0.0) return std::string("--at needs ") + needs;
        seconds = *value;
        return std::string();
    });
}

void addProgressOptions(CommandLine& line, ProgressDisplay& display)
{
    // Both flags write the same variable, so when both are given the callback that runs last
    // decides.
    line.addFlag({"--progress", nullptr, "show the progress bar even when stderr is no terminal"},
                 [&display] { display = ProgressDisplay::Always; });
    line.addFlag({"--no-progress", nullptr, "never show it"}, [&display] { display = ProgressDisplay::Never; });
}

// defaultSeconds appears only in the help. seconds is not set here, so the caller must initialise
// it to the same value.
void addTimeoutOption(CommandLine& line, double& seconds, const std::string& appliesTo, double defaultSeconds)
{
    const char* needs = "a number of seconds from 0 (no limit)";
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", defaultSeconds);
    line.add({"--timeout", "SECONDS",
              appliesTo + "\n(default " + (defaultSeconds == 0.0 ? std::string("none") : shown) + "; 0: no limit)",
              needs},
             [&seconds, needs](const std::string& text) {
                 const std::optional<double> value = parseFiniteNumber(text);
                 // Both ends are accepted: 0, which stands for no limit, and kMostTimeoutSeconds
                 // itself.
                 if (!value || *value < 0.0 || *value > kMostTimeoutSeconds)
                     return std::string("--timeout needs ") + needs;
                 seconds = *value;
                 return std::string();
             });
}

OptionSpec reportOption(const std::string& what)
{
    return {"--report", "FILE.json", "the summary as JSON, " + what, "a file"};
}

// The callable returned keeps a reference to path, so path must outlive it. Only an empty name is
// refused; the file is not opened here.
TakeValue takeReport(std::string& path)
{
    return [&path](const std::string& value) {
        if (value.empty()) return std::string("--report needs a file");
        path = value;
        return std::string();
    };
}

void addVerbTimeoutOption(CommandLine& line, double& seconds, double defaultSeconds)
{
    addTimeoutOption(line, seconds,
                     "a plug-in still at work after this long is stopped: exit 14,\n"
                     "naming the command it was in, and nothing written",
                     defaultSeconds);
}

void addAsOption(CommandLine& line, std::string& kind, const char* kinds)
{
    // A local string, so the lambda captures it by copy. kinds is captured as a pointer, and its
    // text must last as long as the callback.
    const std::string needs = std::string("one of ") + kinds;
    line.add({"--as", kinds,
              "OUT's kind; needed with OUT - (the standard\n"
              "output; the report then goes to the standard\n"
              "error); a named OUT's extension must agree",
              needs},
             [&kind, kinds, needs](const std::string& value) {
                 // Bars around both sides make this a whole-word search: with "png|svg" as kinds,
                 // "|svg|" is found in "|png|svg|" but "|sv|" is not. A value containing a bar is
                 // refused, since "png|svg" would otherwise match.
                 const std::string bounded = std::string("|") + kinds + "|";
                 if (value.empty() || value.find('|') != std::string::npos ||
                     bounded.find("|" + value + "|") == std::string::npos)
                     return "--as needs " + needs;
                 kind = value;
                 return std::string();
             });
}

std::string outputKindName(const std::string& output, const std::string& as, std::string& error)
{
    // Without --as this returns the empty string and sets error.
    if (output == "-") {
        if (as.empty()) error = "-: the standard output needs --as to say what to write";
        return as;
    }
    // The path's extension carries its dot and --as does not, so "out.PNG" becomes ".png" and then
    // "png" before the two are compared.
    std::string extension = lowercaseExtension(output);
    if (!extension.empty()) extension.erase(0, 1);
    if (!as.empty() && extension != as) {
        error = output + ": --as " + as + " contradicts the extension " +
                (extension.empty() ? std::string("(none)") : "." + extension);
        return "";
    }
    // With neither --as nor an extension the result is "" and error stays untouched, so an empty
    // kind does not always come with a message.
    return extension;
}

}  // namespace vthost
