// vthost info --json: what info prints, as one JSON object on stdout for a
// program to read: the file, its version resource, the registration (from
// the resource and, loaded, from PluginDataEntryFunction), the About text,
// the parameters with their --set names, and every problem found.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vthost {

// The object for the plug-in at path; status is the exit status info gives
// for it, failure its one line (also the last of the problems) when not 0.
nlohmann::json infoJson(const std::filesystem::path& path, int& status, std::string& failure);

// Prints infoJson's object; a failure's one line goes to stderr after it.
// The exit status.
int printInfoJson(const std::filesystem::path& path);

}  // namespace vthost
