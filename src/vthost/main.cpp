// vthost: a command-line host for Veltrane effect plug-ins.
#include <cstdio>
#include <string>

#include "vthost/child/ChildProcess.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/Verbs.h"
#include "vthost/analyze/AnalyzeOptions.h"
#include "vthost/verbs/GraphOptions.h"
#include "vthost/verbs/InfoOptions.h"
#if VTHOST_HAVE_AUDIO
#include "vthost/verbs/DemoOptions.h"
#include "vthost/verbs/RenderOptions.h"
#endif

#ifndef VTHOST_VERSION
#error "VTHOST_VERSION: the project's version, set by the build"
#endif

namespace {

// The order here is that of the help listing and of main's search. An entry that stops at its
// third member has a null timeout, as validate, diff and preview do. In a build without
// VTHOST_HAVE_AUDIO or VTHOST_HAVE_PREVIEW the entries under it are absent, and main answers their
// names as unknown verbs.
constexpr vthost::Verb kVerbs[] = {
    {"info", "print a plug-in's registration, exports, About text and parameters", vthost::runInfo, vthost::infoTimeout},
    {"validate", "run the named validation cases against a plug-in and report each", vthost::runValidate},
    {"analyze", "measure the plug-in's response as a host renders it; plot it or write CSV or JSON", vthost::runAnalyze,
     vthost::analyze::analyzeTimeout},
    {"graph", "draw the plug-in's control as the effect-controls panel does, to PNG, SVG or JSON", vthost::runGraph,
     vthost::graphTimeout},
#if VTHOST_HAVE_AUDIO
    {"render", "filter a sound file through the plug-in as the host renders a layer", vthost::runRender,
     vthost::renderTimeout},
    {"demo", "render built-in test audio with one automated band; write the WAV files and the graph", vthost::runDemo,
     vthost::demoTimeout},
    {"diff", "compare two sound files sample by sample (a null test); write their difference", vthost::runDiff},
#endif
#if VTHOST_HAVE_PREVIEW
    {"preview", "serve a page to try the plug-in in a browser: controls, panel, response, A/B listening", vthost::runPreview},
#endif
};

// The caller picks the stream: main sends help that was asked for to stdout, and the answer to a
// missing verb to stderr.
void printHelp(std::FILE* to)
{
    std::fprintf(to, "usage: vthost VERB [ARGS...]\n       vthost VERB --help\n       vthost --version\n\nverbs:\n");
    for (const auto& verb : kVerbs) std::fprintf(to, "  %-10s %s\n", verb.name, verb.summary);
}

}  // namespace

// One command line is parsed alike in two roles: a process without a parent channel hands the verb
// to runVerbGuarded, while a child runs the verb itself and reports its status. Help and version
// are answered before the roles part.
int main(int argc, char** argv)
{
    // A process vthost started to run a verb or a validation case for it.
    const bool child = vthost::takeParentChannel();
    if (argc < 2) {
        printHelp(stderr);
        return vthost::ExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(stdout);
        return vthost::ExitOk;
    }
    if (name == "--version") {
        std::printf("vthost %s\n", VTHOST_VERSION);
        return vthost::ExitOk;
    }
    for (const auto& verb : kVerbs) {
        if (name != verb.name) continue;
        // argc is at least 2 here, so the range is valid; `vthost info` alone gives an empty list.
        const vthost::Arguments args(argv + 2, argv + argc);
        if (!child) return vthost::runVerbGuarded(verb, args);
        vthost::watchThePlugin();
        // This and the watch come before runVerb so that both are in place while the verb runs.
        if (vthost::timeLimitOf(verb, args) > 0.0) vthost::answerAtTimeLimit();
        const int status = vthost::runVerb(verb, args);
        // The status is also reported as decimal text, so 2 goes out as "2".
        vthost::reportVerdict(std::to_string(status));
        return status;
    }
    std::fprintf(stderr, "vthost: error: unknown verb \"%s\" (try vthost --help)\n", name.c_str());
    return vthost::ExitUsage;
}
