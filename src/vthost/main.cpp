// vthost: a command-line host for Veltrane effect plug-ins.
#include <cstdio>
#include <exception>
#include <string>

#include "vthost/ExitStatus.h"
#include "vthost/Verbs.h"

namespace {

constexpr vthost::Verb kVerbs[] = {
    {"info", "print a plug-in's registration, exports, About text and parameters", vthost::runInfo},
    {"validate", "run the named validation cases against a plug-in and report each", vthost::runValidate},
    {"graph", "draw the plug-in's control as the effect-controls panel does, to PNG, SVG or JSON", vthost::runGraph},
#if VTHOST_HAVE_AUDIO
    {"render", "filter a WAV, AIFF or FLAC file through the plug-in as the host renders a layer", vthost::runRender},
    {"demo", "render built-in test audio with one automated band; write the WAV files and the graph", vthost::runDemo},
#endif
};

void printHelp(std::FILE* to)
{
    std::fprintf(to, "usage: vthost VERB [ARGS...]\n       vthost VERB --help\n\nverbs:\n");
    for (const auto& verb : kVerbs) std::fprintf(to, "  %-10s %s\n", verb.name, verb.summary);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        printHelp(stderr);
        return vthost::ExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(stdout);
        return vthost::ExitOk;
    }
    for (const auto& verb : kVerbs) {
        if (name != verb.name) continue;
        try {
            return verb.run(vthost::Arguments(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vthost %s: error: %s\n", verb.name, e.what());
            return vthost::ExitInternal;
        }
    }
    std::fprintf(stderr, "vthost: unknown verb \"%s\" (try vthost --help)\n", name.c_str());
    return vthost::ExitUsage;
}
