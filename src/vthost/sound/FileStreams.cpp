/*
 * Moves bytes between descriptors and unnamed temporary files, and reports failures as text.
 * Transfers cut short by a signal or done in part are carried on where they stopped. keepStream
 * copies a whole stream in one go, while Spool grows its file piece by piece with pwrite and
 * pread, which leave the file position alone, so reading back does not disturb appending.
 * Descriptors returned by unnamedTemporary, keepStream and openFifo are the caller's to close; a
 * Spool closes its own.
 */
#include "vthost/sound/FileStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace vthost {

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string writeAll(int to, const char* bytes, std::size_t count, const std::string& toName)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t put = ::write(to, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return toName + ": " + errnoText(errno);
        // write may take fewer bytes than offered, so the next round starts at the first byte not
        // yet taken.
        done += std::size_t(put);
    }
    return "";
}

std::string copyAll(int from, int to, const std::string& toName)
{
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        // A failed read gives the bare error text, as toName names the target and not the source.
        if (got < 0) return errnoText(errno);
        if (got == 0) return "";
        if (std::string why = writeAll(to, block.data(), std::size_t(got), toName); !why.empty()) return why;
    }
}

namespace {

// The temporary folder, as the errors name it.
std::string shownTemporaryFolder(const std::filesystem::path& folder)
{
    return "the temporary folder " + folder.string() + " (TMPDIR)";
}

// The copy of an input in the temporary folder, as the errors name it.
std::string copyName()
{
    std::error_code ec;
    return "its copy in " + shownTemporaryFolder(std::filesystem::temp_directory_path(ec));
}

}  // namespace

int unnamedTemporary(const std::string& stem, std::string& why)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        const char* named = std::getenv("TMPDIR");
        // folder is empty after the error, so the message takes the path from TMPDIR itself.
        why = "cannot make a file in " + shownTemporaryFolder(named != nullptr ? named : "") + ": " + ec.message();
        return -1;
    }
    // With no name, nothing of it outlasts the process; where the file system
    // refuses that, a name removed at once.
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd >= 0) return fd;
    // mkostemp replaces the X's in place, so name must be writable and afterwards holds the path
    // to unlink.
    std::string name = (folder / (stem + "-XXXXXX")).string();
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot make a file in " + shownTemporaryFolder(folder) + ": " + errnoText(errno);
        return -1;
    }
    // The open descriptor keeps the file usable without its name; the space is freed when the last
    // descriptor closes.
    unlink(name.c_str());
    return fd;
}

int keepStream(const std::vector<char>& head, int fd, std::string& why)
{
    const int copy = unnamedTemporary("vthost-input", why);
    if (copy < 0) return -1;
    // head holds what was already taken from the stream, so it goes in before the rest; fd stays
    // open for the caller.
    why = writeAll(copy, head.data(), head.size(), copyName());
    if (why.empty()) why = copyAll(fd, copy, copyName());
    // Copying leaves the position at the end, so it is rewound here. errno is turned into text
    // before close can change it.
    if (!why.empty() || lseek(copy, 0, SEEK_SET) != 0) {
        if (why.empty()) why = errnoText(errno);
        close(copy);
        return -1;
    }
    return copy;
}

Spool::~Spool()
{
    if (fd_ >= 0) close(fd_);
}

bool Spool::append(const void* bytes, std::size_t count, std::string& why)
{
    if (fd_ < 0 && (fd_ = unnamedTemporary("vthost-input", why)) < 0) return false;
    const char* from = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < count;) {
        const ssize_t put = pwrite(fd_, from + done, count - done, off_t(size_ + done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            why = copyName() + ": " + errnoText(errno);
            return false;
        }
        done += std::size_t(put);
    }
    // Advanced only once all bytes are in: after a failed append size_ is unchanged, and the next
    // append writes over the partial bytes.
    size_ += count;
    return true;
}

bool Spool::readAt(uint64_t offset, void* to, std::size_t count, std::string& why) const
{
    char* into = static_cast<char*>(to);
    for (std::size_t done = 0; done < count;) {
        // Before the first append there is no file, which counts as end of file: asking for bytes
        // then fails with "ends early", asking for none succeeds.
        const ssize_t got = fd_ < 0 ? 0 : pread(fd_, into + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            why = copyName() + ": " + (got < 0 ? errnoText(errno) : "ends early");
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

int openFifo(const std::filesystem::path& path, int waitSeconds, std::string& why)
{
    // A plain open of a FIFO for reading blocks until a writer opens it; with O_NONBLOCK it
    // returns at once and the waiting is left to poll, which has a time limit.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        why = errnoText(errno);
        return -1;
    }
    pollfd ready{fd, POLLIN, 0};
    int polled = 0;
    do polled = poll(&ready, 1, waitSeconds * 1000);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        close(fd);
        why = "nothing came through it within " + std::to_string(waitSeconds) + " s (no program writes to it?)";
        return -1;
    }
    // Back to blocking mode, so that later reads wait for data instead of failing with EAGAIN when
    // the writer is slow.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace vthost
