// vthost diff: a null test of two sound files, for a CI that must show a
// change to the effect changed nothing audible. Exit 0 when they are the
// same (or differ by no more than --tolerance), 1 when they differ.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/output/SameFile.h"
#include "vthost/sound/SoundDifference.h"
#include "vthost/Verbs.h"

namespace vthost {

namespace {

constexpr const char* kVerb = "diff";

struct DiffOptions {
    std::string a, b;
    std::optional<std::string> out;
    std::optional<double> toleranceDb;  // none: only identical files pass
    bool help = false;
};

void printDiffHelp()
{
    std::printf(
        "usage: vthost diff A B [--out DIFF.wav] [--tolerance DB]\n"
        "\n"
        "Subtracts the sound file B from A sample by sample (any file render reads) and\n"
        "reports per channel the largest difference in dBFS (and, when both files\n"
        "hold the same integer samples, in units of the last place) with its frame,\n"
        "the difference's RMS in dBFS, the first frame that differs and its time,\n"
        "and the frames compared. Files of other lengths are compared over the\n"
        "frames both hold, and differ; files of other channel counts or rates\n"
        "differ and are not compared.\n"
        "\n"
        "options:\n"
        "  --out FILE       write A - B there as 32-bit float, in the container its\n"
        "                   extension names (one that holds float: not FLAC)\n"
        "  --tolerance DB   files whose largest difference is at most DB dBFS (e.g.\n"
        "                   -120) pass as the same\n"
        "\n"
        "exit status: 0 the same (or within the tolerance), 1 they differ,\n"
        "2 bad arguments, 3 file unreadable, 11 unsupported sound file, 12 the\n"
        "difference cannot be written\n");
}

bool parseDiffOptions(const Arguments& args, DiffOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        OptionValue found = takeOptionValue(args, i, "--out", value);
        if (found == OptionValue::Found) {
            options.out = value;
            continue;
        }
        if (found == OptionValue::NotThisOption) found = takeOptionValue(args, i, "--tolerance", value);
        if (found == OptionValue::Found) {
            options.toleranceDb = parseFiniteNumber(value);
            if (!options.toleranceDb) {
                error = "--tolerance " + value + ": must be a level in dBFS, e.g. -120";
                return false;
            }
            continue;
        }
        error = found == OptionValue::Missing ? arg + " needs a value" : "unknown option \"" + arg + "\"";
        return false;
    }
    if (positional.size() != 2) {
        error = "expected A B";
        return false;
    }
    options.a = positional[0];
    options.b = positional[1];
    return true;
}

std::string dbfs(double level)
{
    if (level <= 0.0) return "-inf dBFS";
    if (std::isinf(level)) return "inf dBFS (not a number or infinite)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

std::string at(int64_t frame, int rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "frame %lld (%.6f s)", static_cast<long long>(frame), double(frame) / rate);
    return text;
}

void printFile(const char* name, const std::string& path, const AudioFileInfo& info)
{
    std::printf("%s: %s: %s, %s, %d channels, %d Hz, %lld frames\n", name, path.c_str(), info.container.c_str(),
                info.encoding.c_str(), info.channels, info.sampleRate, static_cast<long long>(info.frames));
}

void printChannels(const SoundDifference& d)
{
    const int rate = d.a.sampleRate;
    for (std::size_t i = 0; i < d.channels.size(); ++i) {
        const ChannelDifference& c = d.channels[i];
        if (c.firstFrame < 0) {
            std::printf("channel %zu: the same\n", i + 1);
            continue;
        }
        std::string ulp;
        if (d.integer && std::isfinite(c.largest))
            ulp = " (" + std::to_string(std::llround(c.largest / lastPlace(d.type))) + " units of the last place)";
        std::printf("channel %zu: largest difference %s%s at %s, RMS %s, first difference at %s\n", i + 1,
                    dbfs(c.largest).c_str(), ulp.c_str(), at(c.largestFrame, rate).c_str(),
                    dbfs(c.rms(d.framesCompared)).c_str(), at(c.firstFrame, rate).c_str());
    }
}

}  // namespace

int runDiff(const Arguments& args)
{
    DiffOptions options;
    std::string error;
    if (!parseDiffOptions(args, options, error)) return reportUsage(kVerb, error);
    if (options.help) {
        printDiffHelp();
        return ExitOk;
    }
    if (options.out)
        if (const std::string refused = outputOverInput(*options.out, {{"the file A", options.a}, {"the file B", options.b}});
            !refused.empty())
            return reportFailure(kVerb, *options.out, refused, ExitUsage);
    SoundDifference d;
    try {
        d = compareSoundFiles(options.a, options.b,
                              options.out ? std::optional<std::filesystem::path>(*options.out) : std::nullopt);
    } catch (const AudioFileError& e) {
        const int status = e.kind() == AudioFileError::Kind::Unreadable    ? ExitFileUnreadable
                           : e.kind() == AudioFileError::Kind::Unsupported ? ExitUnsupportedAudio
                                                                           : ExitFileUnwritable;
        return reportFailure(kVerb, "", e.what(), status);
    }
    printFile("A", options.a, d.a);
    printFile("B", options.b, d.b);
    if (!d.mismatch.empty()) {
        std::printf("Result: differ, not compared: %s%s\n", d.mismatch.c_str(),
                    options.out ? "; no difference written" : "");
        return ExitFilesDiffer;
    }
    std::printf("Compared: %lld frames (%.6f s) as %s\n", static_cast<long long>(d.framesCompared),
                double(d.framesCompared) / d.a.sampleRate, hostsim::describeSampleType(d.type));
    printChannels(d);
    if (options.out) std::printf("Wrote the difference A - B to %s\n", options.out->c_str());
    if (d.identical()) {
        std::printf("Result: the same\n");
        return ExitOk;
    }
    if (d.lengthsDiffer()) {
        std::printf("Result: differ: A has %lld frames, B %lld\n", static_cast<long long>(d.a.frames),
                    static_cast<long long>(d.b.frames));
        return ExitFilesDiffer;
    }
    const double largestDb = d.largest() > 0.0 ? 20.0 * std::log10(d.largest()) : -HUGE_VAL;
    if (options.toleranceDb && largestDb <= *options.toleranceDb) {
        std::printf("Result: the same within the tolerance: largest difference %s, at most %g dBFS\n",
                    dbfs(d.largest()).c_str(), *options.toleranceDb);
        return ExitOk;
    }
    std::printf("Result: differ: largest difference %s\n", dbfs(d.largest()).c_str());
    return ExitFilesDiffer;
}

}  // namespace vthost
