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

std::string copyAll(int from, int to, const std::string& toName)
{
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errnoText(errno);
        if (got == 0) return "";
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, block.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return toName + ": " + errnoText(errno);
            done += put;
        }
    }
}

namespace {

// The temporary folder, as the errors name it.
std::string shownTemporaryFolder(const std::filesystem::path& folder)
{
    return "the temporary folder " + folder.string() + " (TMPDIR)";
}

}  // namespace

int unnamedTemporary(const std::string& stem, std::string& why)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        const char* named = std::getenv("TMPDIR");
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
    std::string name = (folder / (stem + "-XXXXXX")).string();
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot make a file in " + shownTemporaryFolder(folder) + ": " + errnoText(errno);
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

int keepStream(int fd, std::string& why)
{
    const int copy = unnamedTemporary("vthost-input", why);
    if (copy < 0) return -1;
    std::error_code ec;
    why = copyAll(fd, copy, "its copy in " + shownTemporaryFolder(std::filesystem::temp_directory_path(ec)));
    if (!why.empty() || lseek(copy, 0, SEEK_SET) != 0) {
        if (why.empty()) why = errnoText(errno);
        close(copy);
        return -1;
    }
    return copy;
}

int openFifo(const std::filesystem::path& path, int waitSeconds, std::string& why)
{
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
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace vthost
