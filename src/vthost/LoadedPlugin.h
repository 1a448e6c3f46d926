// What a plug-in of this platform says when loaded: the registration it
// sends through PluginDataEntryFunction, then, through a hostsim Session,
// GlobalSetup, About (its text), ParamsSetup (the parameters and the custom
// UI) and GlobalSetdown, and whatever host rules it broke on the way.
#pragma once

#include <filesystem>
#include <string>

namespace vthost {

// Prints it all to stdout; a failure ends with one line on stderr. Returns
// the exit status.
int printLoadedPlugin(const std::filesystem::path& path, const std::string& displayName);

}  // namespace vthost
