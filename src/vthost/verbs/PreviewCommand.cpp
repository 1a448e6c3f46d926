// vthost preview: the effect in a browser. Serves a page on 127.0.0.1 whose
// controls are the plug-in's parameters, its panel drawn by `vthost graph`,
// its response measured by `vthost analyze` and its sound rendered by
// `vthost render`, each run as that verb in a process of its own.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/Loader.h"
#include "vthost/Verbs.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/preview/ParamDeclarations.h"
#include "vthost/preview/PreviewServer.h"
#include "vthost/preview/TempFolder.h"
#include "vthost/preview/VerbRun.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/DemoSignal.h"

extern char** environ;

namespace vthost {

namespace {

constexpr const char* kVerb = "preview";

void printPreviewHelp()
{
    std::printf(
        "usage: vthost preview [PLUGIN] [IN] [options]\n"
        "\n"
        "Serves a page on 127.0.0.1 to try the plug-in in a browser: its parameters\n"
        "as controls, its panel as `vthost graph` draws it, its measured response as\n"
        "`vthost analyze` gives it, and IN (WAV, AIFF or FLAC; without IN the demo's\n"
        "signal) before and after the plug-in, rendered as `vthost render` does. Each\n"
        "answer that runs the plug-in is that verb run by vthost in a process of its\n"
        "own, so it is byte for byte what the command writes; a plug-in that crashes\n"
        "or hangs fails that request, and the server serves on.\n"
        "\n"
        "The first line printed is the page's address, http://127.0.0.1:PORT/?token=T;\n"
        "T is new on every run, and every request without it (the query's token= or\n"
        "the header X-Preview-Token) is answered 403. The server runs until it is\n"
        "interrupted, then removes every file it wrote.\n"
        "\n"
        "A single file named is IN when its extension is a sound file's, else PLUGIN.\n"
        "PLUGIN defaults to %s beside vthost.\n"
        "\n"
        "options:\n"
        "  --port N            listen on port N (default 0: a free one)\n"
        "  --open              open the page with xdg-open\n"
        "  --timeout S         longest a render, graph or analysis may run (default 60)\n"
        "  --max-upload MIB    largest sound file the page may send (default 64)\n"
        "\n"
        "API (every request with the token):\n"
        "  GET  /api/params          {\"params\": [{\"name\": \"band1.enabled\", \"label\", \"kind\"\n"
        "                            (switch or number), \"min\", \"max\", \"default\", ...}]},\n"
        "                            the parameters a user can set, as ParamsSetup declares them\n"
        "  POST /api/render          JSON {\"set\": {\"band2.boost\": \"-60\"}, \"key\":\n"
        "                            {\"band1.frequency\": \"0:300,4:6000\"}, \"quality\": 1,\n"
        "                            \"format\": \"s16\", \"span\": S, \"chunk\": N, \"input\": ID}, each\n"
        "                            field optional: the WAV `vthost render` writes with those\n"
        "                            options; 400 {\"error\": ...} for a bad value, in render's\n"
        "                            words; 502 when the plug-in fails, crashes or exits, 504\n"
        "                            when it hangs\n"
        "  POST /api/command         the same body: {\"command\": the vthost render command line}\n"
        "  GET  /api/panel.svg?set=NAME%%3DVALUE&key=...&at=S    `vthost graph PLUGIN OUT.svg`\n"
        "  GET  /api/response.json?..., /api/response.svg?...    `vthost analyze` (also rate,\n"
        "                            points, fmin, fmax, group-delay, overlay-panel)\n"
        "  POST /api/input?name=F    a sound file as the body: {\"input\": ID, \"name\": F}\n"
        "  GET  /api/input?input=ID  the sound as it was given (no ID: IN)\n"
        "  GET  /api/session         {\"plugin\", \"input\", \"max_upload_bytes\"}\n"
        "\n"
        "exit status: 0 ok (after an interrupt), 2 bad arguments, 3 file unreadable,\n"
        "4-8 the plug-in's file or library is refused, 9 the plug-in failed a command,\n"
        "10 the plug-in broke a host rule, 12 the temporary folder cannot be made,\n"
        "14 the plug-in crashed or ended the process while declaring its parameters\n",
        hostsim::defaultPluginPath().filename().string().c_str());
}

struct PreviewOptions {
    std::string plugin;
    std::string input;
    int port = 0;
    bool open = false;
    double timeout = 60.0;
    double maxUploadMiB = 64.0;
};

bool isSoundFileName(const std::string& name)
{
    const std::string extension = lowercaseExtension(name);
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
}

// nullopt to go on, else the exit status after the help or an error.
std::optional<int> parseArguments(const Arguments& args, PreviewOptions& options)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--help" || arg == "-h") {
            printPreviewHelp();
            return ExitOk;
        }
        if (arg == "--open") {
            options.open = true;
        } else if (const OptionValue port = takeOptionValue(args, i, "--port", value); port != OptionValue::NotThisOption) {
            const std::optional<double> number = parseFiniteNumber(value);
            if (port == OptionValue::Missing || !number || *number < 0 || *number > 65535 || *number != int(*number))
                return reportUsage(kVerb, "--port needs a port number from 0 (a free one) to 65535");
            options.port = int(*number);
        } else if (const OptionValue timeout = takeOptionValue(args, i, "--timeout", value);
                   timeout != OptionValue::NotThisOption) {
            const std::optional<double> seconds = parseFiniteNumber(value);
            if (timeout == OptionValue::Missing || !seconds || *seconds <= 0)
                return reportUsage(kVerb, "--timeout needs a number of seconds above 0");
            options.timeout = *seconds;
        } else if (const OptionValue upload = takeOptionValue(args, i, "--max-upload", value);
                   upload != OptionValue::NotThisOption) {
            const std::optional<double> mebibytes = parseFiniteNumber(value);
            if (upload == OptionValue::Missing || !mebibytes || *mebibytes <= 0 || *mebibytes > 4096)
                return reportUsage(kVerb, "--max-upload needs a size in MiB above 0, at most 4096");
            options.maxUploadMiB = *mebibytes;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return reportUsage(kVerb, "unknown option \"" + arg + "\"");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() > 2) return reportUsage(kVerb, "expected [PLUGIN] [IN], not " + std::to_string(files.size()) + " files");
    if (files.size() == 2) {
        options.plugin = files[0];
        options.input = files[1];
    } else if (files.size() == 1) {
        (isSoundFileName(files[0]) ? options.input : options.plugin) = files[0];
    }
    return std::nullopt;
}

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
    if (const std::optional<int> status = parseArguments(args, options)) return *status;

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

    // Interrupts go to one thread, which stops the server; the threads
    // started from here on inherit the blocked mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, sig);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    preview::PreviewServer server(std::move(setup), *folder);
    std::string error;
    const int port = server.bind(options.port, error);
    if (port < 0) return reportFailure(kVerb, "", error, ExitUsage);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + server.token();
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (options.open) openInBrowser(url);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopping, &sig);
        preview::stopAllRuns();
        server.stop();
    });
    const bool served = server.serve();
    // Also when serving ended by itself: the waiter is woken to end.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (!served) return reportFailure(kVerb, "", "the server stopped: " + url, ExitInternal);
    std::printf("Stopped; the temporary files are removed.\n");
    return ExitOk;
}

}  // namespace vthost
