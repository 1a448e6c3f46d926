/*
 * Supplies the POSIX calls behind OutputFile: a replaceable table for the steps of a commit, and
 * helpers for modes, hidden names and paths. Failures leave their cause in errno, which OutputFile
 * turns into its message, so cleanup in between must preserve it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include "vthost/output/OutputFile.h"
#include "vthost/output/OutputFilePlatform.h"

namespace vthost {

namespace {

int openUnnamed(const char* directory, unsigned mode)
{
#ifdef O_TMPFILE
    // O_EXCL is left out on purpose here: with O_TMPFILE it would forbid linkUnnamed to name the
    // file later.
    return ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(mode));
#else
    (void)directory;
    (void)mode;
    // The failure sends OutputFile to createHidden.
    errno = EOPNOTSUPP;
    return -1;
#endif
}

long writeBytes(int fd, const void* bytes, std::size_t size) { return long(::write(fd, bytes, size)); }

int linkUnnamed(int fd, const char* path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is itself a symbolic link, so it must be followed to reach the open file.
    // EEXIST returns to commit, which draws another name.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, the same by the descriptor itself (which needs CAP_DAC_READ_SEARCH).
    if (errno != ENOENT) return -1;
#ifdef AT_EMPTY_PATH
    return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
#else
    return -1;
#endif
}

int syncDirectory(const char* directory)
{
    const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int synced = ::fsync(fd);
    // close may overwrite the errno of a failed fsync.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

std::string suffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text(6, 'x');
    // The array's size counts its terminator: 63 less 1 gives indexes 0 to 61.
    for (char& c : text) c = kLetters[generator() % (sizeof kLetters - 1)];
    return text;
}

}  // namespace

OutputFileCalls& outputFileCalls()
{
    // The initialisers must keep the member order of OutputFileCalls. The table is one shared
    // object, so a replaced call affects every later output.
    static OutputFileCalls calls{openUnnamed, writeBytes, ::fsync, ::close, linkUnnamed, ::rename, syncDirectory};
    return calls;
}

namespace platform {

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

unsigned outputMode(const std::filesystem::path& target, std::string& refused)
{
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (::access(target.c_str(), W_OK) != 0) refused = errnoText(errno);
        // The mask drops the file type and keeps the permission and special bits: 0100644 becomes
        // 0644.
        return existing.st_mode & 07777;
    }
    // umask can be read only by setting it, so the next line puts it back. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int createHidden(const std::filesystem::path& directory, const std::string& base, std::filesystem::path& name)
{
    std::string text = (directory / ("." + base + ".vthost-XXXXXX")).string();
    // mkostemp writes the chosen letters over the six X's in text, which is why name is taken from
    // it afterwards.
    const int fd = ::mkostemp(text.data(), O_CLOEXEC);
    if (fd >= 0) name = text;
    return fd;
}

std::filesystem::path hiddenName(const std::filesystem::path& directory, const std::string& base)
{
    return (directory.empty() ? std::filesystem::path(".") : directory) / ("." + base + ".vthost-" + suffix());
}

void setMode(int fd, unsigned mode) { ::fchmod(fd, mode_t(mode)); }

int standardOutput() { return STDOUT_FILENO; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

std::string callPath(const std::filesystem::path& path) { return path.string(); }

bool removeFile(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace platform

}  // namespace vthost
