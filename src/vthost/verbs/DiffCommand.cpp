// vthost diff: a null test of two sound files, for a CI that must show a
// change to the effect changed nothing audible. Exit 0 when they are the
// same (or differ by no more than --tolerance), 1 when they differ.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "vthost/cli/ExitStatus.h"
#include "vthost/output/SameFile.h"
#include "vthost/verbs/DiffOptions.h"
#include "vthost/sound/SoundDifference.h"
#include "vthost/Verbs.h"

namespace vthost {

namespace {

constexpr const char* kVerb = "diff";

// Full scale, 1.0, gives 0.0 dBFS and half of it -6.0 dBFS. Zero and infinity are answered before
// the logarithm, since they have no finite level.
std::string dbfs(double level)
{
    if (level <= 0.0) return "-inf dBFS";
    if (std::isinf(level)) return "inf dBFS (not a number or infinite)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

// Turning the frame into a double before the division keeps the fraction: frame 22050 at 44100 Hz
// reads "frame 22050 (0.500000 s)".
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
        // A negative first frame marks a channel without a difference, so there is no position to
        // print for it.
        if (c.firstFrame < 0) {
            std::printf("channel %zu: the same\n", i + 1);
            continue;
        }
        std::string ulp;
        // Units make sense only when both files hold the same integer samples. The finite test is
        // needed because llround has no defined result for infinity; rounding removes what
        // floating point leaves over, so three steps print as 3.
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
    if (const std::optional<int> answered = parseDiffOptions(args, options)) return *answered;
    // Has to come before compareSoundFiles, which is given the output path along with the inputs
    // and writes the difference itself.
    if (options.out)
        if (const std::string refused = outputOverInput(*options.out, {{"the file A", options.a}, {"the file B", options.b}});
            !refused.empty())
            return reportFailure(kVerb, *options.out, refused, ExitUsage);
    SoundDifference d;
    try {
        d = compareSoundFiles(options.a, options.b,
                              options.out ? std::optional<std::filesystem::path>(*options.out) : std::nullopt);
    } catch (const AudioFileError& e) {
        // Whatever is neither Unreadable nor Unsupported ends as ExitFileUnwritable, which fits
        // --out, the one file this verb writes. A new kind would land there too.
        const int status = e.kind() == AudioFileError::Kind::Unreadable    ? ExitFileUnreadable
                           : e.kind() == AudioFileError::Kind::Unsupported ? ExitUnsupportedAudio
                                                                           : ExitFileUnwritable;
        return reportFailure(kVerb, "", e.what(), status);
    }
    printFile("A", options.a, d.a);
    printFile("B", options.b, d.b);
    // Files of other rates or channel counts leave here, before the compared frames and channel
    // results are used. That is why A's rate can stand for both files from here on.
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
    // Tested ahead of the tolerance, so files of unequal length differ however small the
    // difference over their shared frames is.
    if (d.lengthsDiffer()) {
        std::printf("Result: differ: A has %lld frames, B %lld\n", static_cast<long long>(d.a.frames),
                    static_cast<long long>(d.b.frames));
        return ExitFilesDiffer;
    }
    // A largest difference of zero becomes minus infinity, which is within any tolerance. With
    // --tolerance -120, a difference of 0.0000005 is about -126 dBFS and passes, while 0.00001 is
    // -100 dBFS and does not.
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
