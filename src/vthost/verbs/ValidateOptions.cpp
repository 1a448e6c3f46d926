/*
 * Declares the options of the validate verb and parses its arguments into a ValidateOptions. One
 * function builds the command line, both for parsing and for the help text, so the two can't drift
 * apart. Each option carries a handler that checks its value and stores it straight into the
 * caller's options. parseValidateOptions then settles what depends on the whole line: the default
 * timeout and the single plug-in path. Case names are stored unchecked, for the caller to look up.
 */
#include "vthost/verbs/ValidateOptions.h"

#include <charconv>
#include <cstdio>

#include "hostsim/Loader.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/cli/SharedOptions.h"
#include "vthost/validate/harness/RunReport.h"

namespace vthost {

namespace {

// A decimal number from 0 to 2^64 - 1: "010" is ten.
std::optional<uint64_t> parseSeed(const std::string& text)
{
    // from_chars skips no spaces and takes no plus sign, and for an unsigned type no minus sign
    // either.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be the text's end, so "12x" is refused and not read as 12. A value past the
    // range, such as 18446744073709551616, comes back as an error and does not wrap round.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal count from low to high.
std::optional<int> parseCount(const std::string& text, int low, int high)
{
    // Being signed, this parses "-1" as a number; the test against low is what refuses it. Both
    // bounds are allowed: with 1 and 256, "256" passes and "257" does not.
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// The handlers hold a reference to options, so options must outlive the returned CommandLine. A
// handler returns an empty string when it has taken the value, else the message that says why not.
CommandLine validateCommandLine(ValidateOptions& options)
{
    CommandLine line("validate", "vthost validate [PLUGIN] [options]");
    line.describe(
        "Runs named validation cases against the plug-in through hostsim: its\n"
        "registration, the order of its commands, its parameters, its audio,\n"
        "its graph, the resources it takes and gives back, host faults injected\n"
        "at every point, what its render does on a real-time thread, and a\n"
        "soak. Each case passes, fails (with what was seen), is skipped (with\n"
        "the reason) or warns.");
    // The name is taken from the loader's default path, the same one runValidate falls back on, so
    // the help names the file that would be used.
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");

    // The range is written out three times, here and in the message below, and has to match what
    // parseSeed accepts.
    line.add({"--seed", "N", "seeds every random choice; the same seed replays a run\n(default 1; decimal)",
              "a number from 0 to 18446744073709551615"},
             [&options](const std::string& value) {
                 const std::optional<uint64_t> seed = parseSeed(value);
                 if (!seed) return std::string("--seed needs a number from 0 to 18446744073709551615");
                 options.settings.seed = *seed;
                 return std::string();
             });
    line.addFlag({"--quick", nullptr, "fewer inputs and shorter audio"}, [&options] { options.settings.quick = true; });
    // Each use adds its text whole, commas and patterns included. Nothing is split or looked up
    // here, so an unknown name comes to light only when runValidate selects the cases.
    line.add({"--only", "CASES",
              "runs these cases: comma-separated names of cases or\n"
              "groups, or patterns (audio.*, faults.*,soak); repeatable",
              "case or group names or patterns"},
             [&options](const std::string& value) {
                 options.only.push_back(value);
                 return std::string();
             });
    line.add({"--skip", "CASES", "leaves these out, named as for --only; repeatable",
              "case or group names or patterns"},
             [&options](const std::string& value) {
                 options.skip.push_back(value);
                 return std::string();
             });
    // The limits passed to parseCount are repeated in the texts, so a change to one needs the
    // others changed too.
    line.add({"--repeat", "N",
              "runs the selection N times, each round with a seed drawn\n"
              "from --seed (the first with --seed itself)",
              "a number of rounds from 1 to 100000"},
             [&options](const std::string& value) {
                 const std::optional<int> rounds = parseCount(value, 1, 100000);
                 if (!rounds) return std::string("--repeat needs a number of rounds from 1 to 100000");
                 options.rounds = *rounds;
                 return std::string();
             });
    line.addFlag({"--shuffle", nullptr, "runs each round in an order drawn from its seed"},
                 [&options] { options.shuffle = true; });
    line.add({"-j,--jobs", "N",
              "runs N cases at once, each in its process (default 1);\n"
              "verdicts, seeds and the report's order do not change,\n"
              "and the cases that measure time run alone",
              "a number of cases at once from 1 to 256"},
             [&options](const std::string& value) {
                 const std::optional<int> count = parseCount(value, 1, 256);
                 if (!count) return std::string("--jobs needs a number of cases at once from 1 to 256");
                 options.isolation.jobs = *count;
                 return std::string();
             });
    line.add({"--report", "FILE",
              "also writes the run's report to FILE: JSON (.json) or\n"
              "JUnit XML (.xml), each case with its verdict, time,\n"
              "message and replay command",
              "a file name ending .json or .xml"},
             [&options](const std::string& value) {
                 // Only tests that the file's ending is known. The format itself is dropped, and
                 // runValidate works it out again from the stored name.
                 validate::ReportFormat format;
                 if (!validate::reportFormatFor(value, format))
                     return "--report writes .json or .xml (JUnit), not \"" + value + "\"";
                 options.report = value;
                 return std::string();
             });
    line.addFlag({"--list", nullptr, "lists the cases and their groups, and exits"},
                 [&options] { options.list = true; });
    line.add({"--hours", "H", "the soak's length of audio in hours (default 2 minutes)",
              "a positive number of hours, at most 1000"},
             [&options](const std::string& value) {
                 const std::optional<double> hours = parseFiniteNumber(value);
                 // Zero is refused and 1000 is the largest length taken; 0.5 means half an hour.
                 // Written as "not above zero", the test would turn away a NaN as well.
                 if (!hours || !(*hours > 0.0) || *hours > 1000.0)
                     return std::string("--hours needs a positive number of hours, at most 1000");
                 options.settings.soakHours = *hours;
                 // Kept apart from the value so that the replay options can tell a given length
                 // from the default.
                 options.hoursGiven = true;
                 return std::string();
             });
    // Stores into the isolation settings directly. parseValidateOptions relies on this: it puts a
    // negative number there first and looks afterwards whether it has changed.
    addTimeoutOption(line, options.isolation.timeoutSeconds,
                     "a case that gives no answer in this time fails and the\n"
                     "run goes on (the soak adds its audio's length); once one\n"
                     "has, in a command, the cases that send it are not run",
                     validate::kDefaultCaseTimeout);
    line.addFlag({"--in-process", nullptr,
                  "runs every case in this process, without time limits\n"
                  "(by default each case runs in a process of its own, so\n"
                  "that a crash, an exit or a hang fails only that case)"},
                 [&options] { options.inProcess = true; });
    // Sets the flag alone. The narrower choice of groups is made in runValidate, once it is known
    // whether --only was given.
    line.addFlag({"--moving-handles", nullptr,
                  "the host moves every unlocked handle's content before each\n"
                  "command and inside newHandle, lockHandle and disposeHandle;\n"
                  "without --only, runs the lifecycle, audio, graph, faults\n"
                  "and threads cases"},
                 [&options] { options.settings.movingHandles = true; });
    // This status depends on the signal, so it is told in a note and not in the list of fixed
    // statuses below.
    line.note("An interrupt (Ctrl-C, SIGTERM) stops the run: the cases under way are\n"
              "not reported, and vthost exits with 128 and the signal's number.");
    // What the help promises as exit statuses. A new status returned by runValidate belongs here
    // too.
    line.exits({ExitOk, ExitInternal, ExitUsage, ExitFileUnreadable, ExitNotALibrary, ExitLoadFailed,
                ExitFileUnwritable, ExitValidationFailed, ExitPluginEnded});
    return line;
}

}  // namespace

// Returns nullopt when the run should go on, else the exit status of a command line already dealt
// with, such as a usage error. The options may be partly filled in that case and should not be
// used.
std::optional<int> parseValidateOptions(const Arguments& args, ValidateOptions& options)
{
    const CommandLine line = validateCommandLine(options);
    std::vector<std::string> positional;
    // Below 0 until --timeout gives one: a replay repeats only a given one.
    options.isolation.timeoutSeconds = -1.0;
    if (const std::optional<int> answered = parseOrAnswer(line, args, positional)) return answered;
    // Zero counts as given, since only a negative number means that the option was absent. Must be
    // read before the next line puts the default in, after which the two can't be told apart.
    options.timeoutGiven = options.isolation.timeoutSeconds >= 0.0;
    if (!options.timeoutGiven) options.isolation.timeoutSeconds = validate::kDefaultCaseTimeout;
    // Checked after the options, so a bad option is reported ahead of a second plug-in.
    if (positional.size() > 1) return reportUsage(line.verb(), "one plug-in at a time");
    if (!positional.empty()) options.plugin = positional.front();
    return std::nullopt;
}

std::string validateHelp()
{
    // The handlers need something to refer to, but no arguments are parsed here, so none of them
    // runs and this stays at its defaults.
    ValidateOptions unused;
    return validateCommandLine(unused).help();
}

}  // namespace vthost
