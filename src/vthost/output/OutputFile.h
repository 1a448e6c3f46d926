// Where every verb's output goes. A file is written whole or not at all:
// its bytes go to a file in OUT's folder that has no name (Linux's
// O_TMPFILE) or, where the file system or the platform has no such thing, a
// hidden name removed when the process ends early by any signal it can
// catch; the file takes OUT's name only once every byte is written and
// synced, and the folder is synced after. A failed or interrupted write
// leaves an existing OUT as it was and nothing beside it. "-" is the
// standard output, written as the bytes come.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vthost/output/EarlyEnd.h"

namespace vthost {

// One line naming the output and what went wrong.
class OutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system calls a commit takes, each replaceable so that tests can make
// one fail; every call returns -1 with errno set on failure.
struct OutputFileCalls {
    // A file with no name in directory, open for reading and writing.
    int (*openUnnamed)(const char* directory, unsigned mode);
    long (*write)(int fd, const void* bytes, std::size_t size);
    int (*sync)(int fd);
    int (*close)(int fd);
    // Gives the unnamed file fd the name path, which must not exist.
    int (*link)(int fd, const char* path);
    int (*rename)(const char* from, const char* to);
    int (*syncDirectory)(const char* directory);
};
// The calls in use; the system's own unless a test replaced some.
OutputFileCalls& outputFileCalls();

class OutputFile {
public:
    // Opens the output for path (through a link, the file it names): an
    // existing path must be a regular file its owner may write. Throws
    // OutputFileError, before anything is written.
    explicit OutputFile(const std::filesystem::path& path);
    // Uncommitted, the file goes: nothing of it is left.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The open file, for a library that writes through a descriptor
    // (libsndfile); the standard output's for "-".
    int fd() const { return fd_; }
    bool toStandardOutput() const { return standardOutput_; }
    // The path as given, for messages.
    const std::filesystem::path& path() const { return shown_; }
    // Writes all of bytes; false with one line in why.
    bool write(std::string_view bytes, std::string& why);
    // Syncs and closes the file and gives it OUT's name. Throws OutputFileError.
    void commit();

private:
    [[noreturn]] void fail(const std::string& why);
    void discard();

    // While the file is open a file-size limit fails the write, not the process.
    FileSizeSignalIgnored fileSizeSignal_;
    std::filesystem::path shown_;
    std::filesystem::path target_;     // the file that takes the bytes (a link's target)
    std::filesystem::path temporary_;  // the hidden name, if the file has one
    int fd_ = -1;
    bool standardOutput_ = false;
    bool committed_ = false;
};

// bytes as the whole of path ("-": the standard output). Throws OutputFileError.
void writeOutputFile(const std::filesystem::path& path, std::string_view bytes);
// The same; false with one line in error.
bool writeOutputFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// Why out may not take a picture or a sound: "-" when the standard output
// is a terminal, which binary data would garble; else "".
std::string binaryOutputRefused(const std::filesystem::path& out);

// The path as people read it (UTF-8).
std::string shownPath(const std::filesystem::path& path);

}  // namespace vthost
