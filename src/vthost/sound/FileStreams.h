// The plain-file plumbing under the sound files: streams kept in temporary
// files so that they can be read more than once, and FIFOs opened without
// hanging on a missing writer.
#pragma once

#include <filesystem>
#include <string>

namespace vthost {

// strerror's text for an errno value.
std::string errnoText(int error);

// Copies everything from yields to to; "" when done, else why not (a
// failed write named toName).
std::string copyAll(int from, int to, const std::string& toName);

// A file in the temporary folder (TMPDIR) that has no name, so that nothing
// of it outlasts the process however it ends; -1 with why (naming the folder).
int unnamedTemporary(const std::string& stem, std::string& why);

// A copy of everything fd yields in an unlinked temporary file, positioned
// at its start (a stream read once, which can then be sought in); -1 with why.
int keepStream(int fd, std::string& why);

// The FIFO at path, opened for reading once something comes through it
// within waitSeconds; -1 with why.
int openFifo(const std::filesystem::path& path, int waitSeconds, std::string& why);

}  // namespace vthost
