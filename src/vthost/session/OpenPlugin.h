// Opening a plug-in for a verb. The file is read first, with the checks
// `vthost info` makes, without running any of it: a library of this
// platform, its registration resource readable and one a host accepts, the
// entry points exported. Only then does the OS loader map it. Each way of
// failing has its exit status and one line naming the file and the cause.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/Loader.h"
#include "vthost/reader/LibraryFile.h"

namespace vthost {

struct PluginProblem {
    int status;           // an ExitStatus
    std::string message;  // one line, naming the file where it helps
};

// What a host refuses in a registration resource that decodes: an empty
// one, a format version or kind it does not know, an entry point that the
// library does not export. None: an empty list.
std::vector<PluginProblem> registrationProblems(const reader::LibraryContents& contents);

// "registration resource: " + what the decoder said, said once.
std::string registrationMessage(const std::string& problem);

// Reads the file at path and checks it; ExitOk, or the first problem's
// status with message set. contents, when given, receives what was read
// whenever the file reads as a library.
int checkPluginFile(const std::filesystem::path& path, std::string& message,
                    std::optional<reader::LibraryContents>* contents = nullptr);

// Maps the library at path (its file already checked) and resolves its
// entry points, telling a watching parent process that it is loading.
int mapPlugin(const std::filesystem::path& path, hostsim::PluginLibrary& library, std::string& message);

// checkPluginFile, then mapPlugin: what every verb that runs a plug-in calls.
int openPlugin(const std::filesystem::path& path, hostsim::PluginLibrary& library, std::string& message);

}  // namespace vthost
