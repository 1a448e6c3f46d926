// The plain-file plumbing under the sound files: streams kept in temporary
// files so that they can be read more than once, and FIFOs opened without
// hanging on a missing writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vthost {

// strerror's text for an errno value.
std::string errnoText(int error);

// Writes count bytes to to; "" when done, else why not (named toName).
std::string writeAll(int to, const char* bytes, std::size_t count, const std::string& toName);

// Copies everything from yields to to; "" when done, else why not (a
// failed write named toName).
std::string copyAll(int from, int to, const std::string& toName);

// A file in the temporary folder (TMPDIR) that has no name, so that nothing
// of it outlasts the process however it ends; -1 with why (naming the folder).
int unnamedTemporary(const std::string& stem, std::string& why);

// head, then everything fd yields, in an unnamed temporary file positioned
// at its start (a stream read once, which can then be sought in); -1 with
// why, naming the temporary folder when it is the copy that failed.
int keepStream(const std::vector<char>& head, int fd, std::string& why);

// Bytes kept as they pass in an unnamed temporary file, made at the first
// append, and read back from anywhere: the part of a stream read again.
class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // false with why, which names the temporary folder.
    bool append(const void* bytes, std::size_t count, std::string& why);
    // Bytes [offset, offset + count), which must have been appended; false with why.
    bool readAt(uint64_t offset, void* to, std::size_t count, std::string& why) const;
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The FIFO at path, opened for reading once something comes through it
// within waitSeconds; -1 with why.
int openFifo(const std::filesystem::path& path, int waitSeconds, std::string& why);

}  // namespace vthost
