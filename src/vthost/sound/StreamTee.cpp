/*
 * A thread copies source into a pipe and keeps what it has read. The caller either drops the copy
 * and reads on, or closes the read end and calls spoolWhole, which stops the thread and spools the
 * kept bytes followed by the rest of source. The mutex guards what both threads touch while the
 * thread runs.
 */
#include "vthost/sound/StreamTee.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vthost/sound/FileStreams.h"

namespace vthost {

namespace {

void makePipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

}  // namespace

StreamTee::StreamTee(int source) : source_(source)
{
    int ends[2];
    makePipe(ends);
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    try {
        makePipe(wake_);
    } catch (...) {
        close(readEnd_);
        close(writeEnd_);
        throw;
    }
    // Every signal is the main thread's: a write to a closed read end fails
    // with EPIPE here instead of raising SIGPIPE.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // The new thread inherits this mask; the caller's own is restored right after the start.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

StreamTee::~StreamTee()
{
    stop();
    close(wake_[0]);
    close(wake_[1]);
}

void StreamTee::stop()
{
    // Makes a second call harmless: spoolWhole stops the thread and the destructor calls this
    // again.
    if (!thread_.joinable()) return;
    const char byte = 0;
    while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void StreamTee::run()
{
    std::vector<char> block(1 << 16);
    for (;;) {
        pollfd ready[2] = {{source_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before reading, so bytes not yet taken stay in source for spoolWhole.
        if (ready[1].revents != 0) break;
        const ssize_t got = read(source_, block.data(), block.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            if (got < 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                error_ = errnoText(errno);
            }
            break;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Kept before being passed on, so a block the reader never took is still spooled.
            if (keeping_) kept_.insert(kept_.end(), block.data(), block.data() + got);
        }
        ssize_t done = 0;
        while (done < got) {
            // Blocks while the pipe is full, where the wake byte cannot reach it; hence the read
            // end must be closed before stop.
            const ssize_t put = write(writeEnd_, block.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) break;  // the reader closed its end
            done += put;
        }
        if (done < got) break;
    }
    // Gives the reader its end of file.
    close(writeEnd_);
    writeEnd_ = -1;
}

void StreamTee::stopKeeping()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    keeping_ = false;
    // Swapping frees the memory, which clear would retain.
    std::vector<char>().swap(kept_);
}

int StreamTee::spoolWhole(std::string& why)
{
    stop();
    if (!error_.empty()) {
        why = error_;
        return -1;
    }
    const int spool = keepStream(kept_, source_, why);
    std::vector<char>().swap(kept_);
    return spool;
}

std::string StreamTee::error()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

}  // namespace vthost
