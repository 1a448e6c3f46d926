// Stopping the preview server from an interrupt, a termination or a hang-up:
// the handler only writes to a pipe, and a thread of its own reads it and
// calls stop. While the server waits for a verb's process, ChildProcess
// passes these signals on to that process instead; the verb then ends by
// the signal, which the server takes as the same request.
#pragma once

#include <functional>
#include <thread>

namespace vthost::preview {

class Interrupts {
public:
    explicit Interrupts(std::function<void()> stop);
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

private:
    std::function<void()> stop_;
    std::thread watcher_;
};

}  // namespace vthost::preview
