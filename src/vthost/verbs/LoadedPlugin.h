// What a plug-in of this platform says when loaded: the registration it
// sends through PluginDataEntryFunction, then, through a hostsim Session,
// GlobalSetup, About (its text), ParamsSetup (the parameters and the custom
// UI) and GlobalSetdown, and whatever host rules it broke on the way.
#pragma once

#include <filesystem>
#include <string>

#include "vthost/reader/LibraryFile.h"

namespace vthost {

// Prints it all to stdout; a failure ends with one line on stderr. Returns
// the exit status.
// contents is the file as read, whose registration the loaded plug-in's must agree with.
int printLoadedPlugin(const std::filesystem::path& path, const std::string& displayName,
                      const reader::LibraryContents& contents);

}  // namespace vthost
