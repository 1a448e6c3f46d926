// The preview's HTTP server: on 127.0.0.1 only, every request asked for the
// run's token, the page's files and the API the page uses. Each answer that
// runs the plug-in comes from vthost's own verb in a child process
// (VerbRun.h), so it is byte for byte what that command writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "vthost/preview/TempFolder.h"

namespace vthost::preview {

struct PreviewSetup {
    std::filesystem::path plugin;
    std::filesystem::path input;   // the sound played unless the page sends another
    std::string inputName;         // how the command line shown names it
    std::string paramsJson;        // {"params": [...]}, ParamDeclarations.h
    double timeoutSeconds = 60.0;  // longest a verb may run for one request
    std::size_t maxUploadBytes = 64u << 20;
    int concurrentRuns = 2;
};

class PreviewServer {
public:
    // Writes what it is sent and what the runs write into folder, IN
    // decoded there first (OriginalSound.h). Throws AudioFileError when IN
    // is no sound file libsndfile decodes.
    PreviewServer(PreviewSetup setup, TempFolder& folder);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    const std::string& token() const;
    // Binds 127.0.0.1:port (0: a free one); the port, or -1 with error set.
    int bind(int port, std::string& error);
    // Serves until stop(); returns false when it could not.
    bool serve();
    // From any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vthost::preview
