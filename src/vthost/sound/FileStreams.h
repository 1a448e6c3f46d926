// The plain-file plumbing under the sound files: streams kept in temporary
// files so that they can be read more than once, FIFOs opened without
// hanging on a missing writer, and a temporary output removed when the
// process ends before the output is finished.
#pragma once

#include <filesystem>
#include <string>

namespace vthost {

// strerror's text for an errno value.
std::string errnoText(int error);

// Copies everything from yields to to; "" when done, else why not (a
// failed write named toName).
std::string copyAll(int from, int to, const std::string& toName);

// A copy of everything fd yields in an unlinked temporary file, positioned
// at its start (a stream read once, which can then be sought in); -1 with why.
int keepStream(int fd, std::string& why);

// The FIFO at path, opened for reading once something comes through it
// within waitSeconds; -1 with why.
int openFifo(const std::filesystem::path& path, int waitSeconds, std::string& why);

// Removes path if an interrupt (SIGINT, SIGTERM or SIGHUP, unless ignored),
// a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or an exit ends the
// process before forgetOnEarlyEnd; one path at a time. Handlers set before
// are put back and given the signal.
void removeOnEarlyEnd(const std::filesystem::path& path);
void forgetOnEarlyEnd();

}  // namespace vthost
