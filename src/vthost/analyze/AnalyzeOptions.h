// The command line of `vthost analyze [PLUGIN] [OUT] [options]`, parsed and
// checked before anything is opened; the parameter values are checked later
// against the plug-in's declarations (ParamOptions::check).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vthost/analyze/Analysis.h"
#include "vthost/analyze/ResponseComparison.h"
#include "vthost/cli/ProgressBar.h"

namespace vthost::analyze {

enum class OutputKind { Png, Svg, Csv, Json };

// By the file name's extension, in any case.
std::optional<OutputKind> outputKindOf(const std::string& path);
// By its name as --as gives it ("png").
std::optional<OutputKind> outputKindNamed(const std::string& name);

struct AnalyzeOptions {
    std::string plugin;  // "" for the plug-in beside vthost
    std::string output;  // "" when only a spectrogram is asked for
    OutputKind kind = OutputKind::Png;
    std::string as;      // --as: OUT's kind, needed for "-" (the standard output)
    AnalysisRequest request;
    std::string spectrogramInput;   // --spectrogram IN OUT.png
    std::string spectrogramOutput;
    bool groupDelayPanel = false;  // --group-delay: below the magnitude, the group delay instead of the phase
    std::string compare;           // --compare REF: a JSON analyze wrote, or another plug-in
    Tolerance tolerance;           // --tolerance-db, --tolerance-deg
    ProgressDisplay progress = ProgressDisplay::Auto;
    double timeoutSeconds = 0.0;   // --timeout, for the process the verb runs in; 0: none
    bool help = false;
};

// The size of the response plot.
inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 900;

inline constexpr double kLowestRate = 1000.0;
inline constexpr double kHighestRate = 768000.0;
inline constexpr std::size_t kMostPoints = 100000;

// Parses the arguments after the verb; false with one line in error.
bool parseAnalyzeOptions(const std::vector<std::string>& args, AnalyzeOptions& options, std::string& error);

// What this build of analyze writes, for its help.
struct AnalyzeOutputs {
    bool plots = false;        // PNG and SVG (cairo)
    bool spectrogram = false;  // --spectrogram (libsndfile, FFTW and cairo)
};
// The verb's time limit (vthost's Verb::timeout).
double analyzeTimeout(const std::vector<std::string>& args);
// vthost analyze --help.
std::string analyzeHelp(const AnalyzeOutputs& outputs);

}  // namespace vthost::analyze
