// What a plug-in of this platform says when loaded: the registration it
// sends through PluginDataEntryFunction, then, through a hostsim Session,
// GlobalSetup, About (its text), ParamsSetup (the parameters and the custom
// UI) and GlobalSetdown, and whatever host rules it broke on the way.
#pragma once

#include <filesystem>
#include <string>

#include "hostsim/Host.h"
#include "vthost/reader/LibraryFile.h"

namespace vthost {

// Where the registration PluginDataEntryFunction sent host says other than
// the file's resource: a host takes the entry point and match name from
// either, so they must agree. "" when they do.
std::string registrationDisagreement(hostsim::Host& host, const reader::LibraryContents& contents);

// Prints it all to stdout; a failure ends with one line on stderr. Returns
// the exit status.
// contents is the file as read, whose registration the loaded plug-in's must agree with.
int printLoadedPlugin(const std::filesystem::path& path, const std::string& displayName,
                      const reader::LibraryContents& contents);

}  // namespace vthost
