// A pipe read as it comes: a thread passes its bytes on through a pipe of
// its own, which libsndfile reads as it would the original, and keeps a copy
// of what has passed until told to stop. When libsndfile cannot read the
// stream as it comes (its header gives no length, its format needs to seek),
// the whole stream from its first byte can then still be spooled.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vthost {

class StreamTee {
public:
    // Starts passing source on; source stays the caller's, open until the
    // tee is destroyed. Throws std::system_error when no pipe can be made.
    explicit StreamTee(int source);
    // The read end must have been closed first (libsndfile closes it with the file).
    ~StreamTee();
    StreamTee(const StreamTee&) = delete;
    StreamTee& operator=(const StreamTee&) = delete;

    // The read end, whose owner the caller becomes.
    int readEnd() const { return readEnd_; }
    // Drops the copy: the stream is read as it comes.
    void stopKeeping();
    // After the read end is closed: everything source yields, from its first
    // byte, in an unnamed temporary file positioned at its start; -1 with
    // why, which names the temporary folder when it is the copy that failed.
    int spoolWhole(std::string& why);
    // The source's read error, "" when none (set once its end is passed on).
    std::string error();

private:
    void run();
    void stop();

    int source_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    int wake_[2] = {-1, -1};  // written to stop the thread's wait for source
    std::mutex mutex_;        // guards kept_, keeping_ and error_
    std::vector<char> kept_;
    bool keeping_ = true;
    std::string error_;
    std::thread thread_;
};

}  // namespace vthost
