// vthost preview: the effect in a browser. Serves a page on 127.0.0.1 whose
// controls are the plug-in's parameters, its panel drawn by `vthost graph`,
// its response measured by `vthost analyze` and its sound rendered by
// `vthost render`, each run as that verb in a process of its own.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/Loader.h"
#include "vthost/Verbs.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/preview/Interrupts.h"
#include "vthost/preview/ParamDeclarations.h"
#include "vthost/preview/PreviewServer.h"
#include "vthost/preview/TempFolder.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/DemoSignal.h"
#include "vthost/verbs/PreviewOptions.h"

extern char** environ;

namespace vthost {

namespace {

constexpr const char* kVerb = "preview";

void openInBrowser(const std::string& url)
{
    pid_t pid = 0;
    std::vector<std::string> words = {"xdg-open", url};
    char* argv[] = {words[0].data(), words[1].data(), nullptr};
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        std::fprintf(stderr, "vthost preview: warning: xdg-open could not be started; open the address by hand\n");
}

}  // namespace

int runPreview(const Arguments& args)
{
    PreviewOptions options;
    if (const std::optional<int> status = parsePreviewOptions(args, options)) return *status;

    preview::PreviewSetup setup;
    setup.plugin = options.plugin.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(options.plugin);
    setup.timeoutSeconds = options.timeout;
    setup.maxUploadBytes = std::size_t(options.maxUploadMiB * 1024 * 1024);
    std::optional<preview::TempFolder> folder;
    try {
        folder.emplace();
    } catch (const std::runtime_error& e) {
        return reportFailure(kVerb, "", e.what(), ExitFileUnwritable);
    }
    if (!options.input.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(options.input, ec))
            return reportFailure(kVerb, options.input, "no such file", ExitFileUnreadable);
        setup.input = options.input;
        setup.inputName = options.input;
    } else {
        // The demo's signal, the bytes `vthost demo` writes as its input.
        setup.input = folder->path() / "demo-input.wav";
        setup.inputName = "vthost-demo/demo-input.wav";
        try {
            const hostsim::LayerAudio layer = makeDemoSignal();
            writeAudioFile(setup.input,
                           outputEncodingFor(setup.input, SampleType::Int16, layer.channelCount, int(layer.sampleRate)),
                           layer);
        } catch (const AudioFileError& e) {
            return reportFailure(kVerb, "", e.what(), ExitFileUnwritable);
        }
    }

    const preview::Declarations declared = preview::readDeclarations(setup.plugin, options.timeout);
    if (!declared.ok) return reportFailure(kVerb, setup.plugin.string(), declared.error, declared.status);
    setup.paramsJson = declared.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    // IN decoded here as the page will play it: what is no sound is known at once.
    std::optional<preview::PreviewServer> made;
    try {
        made.emplace(std::move(setup), *folder);
    } catch (const AudioFileError& e) {
        return reportFailure(kVerb, "", e.what(),
                             e.kind() == AudioFileError::Kind::Unreadable    ? ExitFileUnreadable
                             : e.kind() == AudioFileError::Kind::Unwritable ? ExitFileUnwritable
                                                                             : ExitUnsupportedAudio);
    }
    preview::PreviewServer& server = *made;
    const preview::Interrupts interrupts([&server] { server.stop(); });
    std::string error;
    const int port = server.bind(options.port, error);
    if (port < 0) return reportFailure(kVerb, "", error, ExitUsage);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + server.token();
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (options.open) openInBrowser(url);

    const bool served = server.serve();
    if (!served) return reportFailure(kVerb, "", "the server stopped: " + url, ExitInternal);
    std::printf("Stopped; the temporary files are removed.\n");
    return ExitOk;
}

}  // namespace vthost
