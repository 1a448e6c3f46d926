/*
 * Defines the command line of the diff verb and turns it into a DiffOptions. Handlers store --out
 * and --tolerance through a reference while the arguments are parsed; the two sound files are
 * taken from the positionals afterwards. The help is built from the same definition over a
 * throwaway object, so it lists the very options the parser accepts.
 */
#include "vthost/verbs/DiffOptions.h"

#include <vector>

#include "vthost/cli/CommandLine.h"
#include "vthost/cli/OptionValue.h"

namespace vthost {

namespace {

CommandLine diffCommandLine(DiffOptions& options)
{
    CommandLine line("diff", "vthost diff A B [--out DIFF.wav] [--tolerance DB]");
    line.describe(
        "Subtracts the sound file B from A sample by sample (any file render reads) and\n"
        "reports per channel the largest difference in dBFS (and, when both files\n"
        "hold the same integer samples, in units of the last place) with its frame,\n"
        "the difference's RMS in dBFS, the first frame that differs and its time,\n"
        "and the frames compared. Files of other lengths are compared over the\n"
        "frames both hold, and differ; files of other channel counts or rates\n"
        "differ and are not compared.");
    line.add({"--out", "FILE",
              "write A - B there as 32-bit float, in the container its\n"
              "extension names (one that holds float: not FLAC)"},
             [&options](const std::string& value) {
                 // Without the option, out stays empty and runDiff asks for no difference file.
                 options.out = value;
                 return std::string();
             });
    line.add({"--tolerance", "DB",
              "files whose largest difference is at most DB dBFS (e.g.\n"
              "-120) pass as the same"},
             [&options](const std::string& value) {
                 // An empty result both leaves the tolerance unset and selects the error text; an
                 // empty string returned means the value was accepted. The sign is not checked
                 // here.
                 options.toleranceDb = parseFiniteNumber(value);
                 return options.toleranceDb ? std::string()
                                            : "--tolerance " + value + ": must be a level in dBFS, e.g. -120";
             });
    // The second list words the two verdicts for this verb, where ExitFilesDiffer is a regular
    // answer and not a failure.
    line.exits({ExitOk, ExitFilesDiffer, ExitUsage, ExitFileUnreadable, ExitUnsupportedAudio, ExitFileUnwritable, ExitInternal},
               {{ExitOk, "the same (or within the tolerance)"},
                {ExitFilesDiffer, "they differ"}});
    return line;
}

}  // namespace

std::optional<int> parseDiffOptions(const Arguments& args, DiffOptions& options)
{
    const CommandLine line = diffCommandLine(options);
    std::vector<std::string> positional;
    if (const std::optional<int> answered = parseOrAnswer(line, args, positional)) return answered;
    // Both names are required and their order matters, since the difference is A - B.
    if (positional.size() != 2) return reportUsage(line.verb(), "expected A B");
    options.a = positional[0];
    options.b = positional[1];
    return std::nullopt;
}

std::string diffHelp()
{
    DiffOptions unused;
    return diffCommandLine(unused).help();
}

}  // namespace vthost
