// What OutputFile asks of the platform beyond its replaceable calls.
#pragma once

#include <filesystem>
#include <string>

namespace vthost::platform {

// strerror's text for an errno value.
std::string errnoText(int error);
// The mode a new file gets (0666 less the umask), or that of the file
// existing at target; whether the owner may write an existing target ("" if so).
unsigned outputMode(const std::filesystem::path& target, std::string& refused);
// A new file at a fresh hidden name in directory made from base
// (".BASE.vthost-XXXXXX"), open for reading and writing; -1 with errno set.
int createHidden(const std::filesystem::path& directory, const std::string& base, std::filesystem::path& name);
// A hidden name in directory made from base, as createHidden's, that
// nothing had a moment ago.
std::filesystem::path hiddenName(const std::filesystem::path& directory, const std::string& base);
// Gives fd the permissions mode, where the file system keeps them.
void setMode(int fd, unsigned mode);
int standardOutput();
bool standardOutputIsTerminal();
// The path as the calls take it.
std::string callPath(const std::filesystem::path& path);
bool removeFile(const std::filesystem::path& path);

}  // namespace vthost::platform
