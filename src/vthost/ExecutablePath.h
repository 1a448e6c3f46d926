// Where the running executable lives, to find the plug-in built beside it.
#pragma once

#include <filesystem>

namespace vthost {

// The running executable's directory; empty if the OS does not say.
std::filesystem::path executableDirectory();

// Tonvane.so (Linux) or Tonvane.vtx (Windows) beside the executable.
std::filesystem::path defaultPluginPath();

}  // namespace vthost
