// Blocks of sound handed from one caller to several workers, each on a
// thread of its own, each seeing every block once and in order. At most
// kSlots blocks are in flight: memory stays the same however long the
// sound, and push() waits on a condition (it never spins) while all are.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hostsim/SampleType.h"

namespace vthost {

class BlockFanOut {
public:
    struct Block {
        hostsim::SampleType type = hostsim::SampleType::Float32;
        int64_t frames = 0;
        std::vector<unsigned char> bytes;  // frames interleaved, as pushed
    };
    // Called on the worker's own thread; the block stays unchanged until it returns.
    using Worker = std::function<void(const Block&)>;
    static constexpr std::size_t kSlots = 4;

    // Starts one thread per worker (at least one); throws std::system_error,
    // the threads started stopped, when the system gives no more.
    explicit BlockFanOut(std::vector<Worker> workers);
    // Lets every worker see the blocks pushed, then joins the threads.
    ~BlockFanOut();
    BlockFanOut(const BlockFanOut&) = delete;
    BlockFanOut& operator=(const BlockFanOut&) = delete;

    // Copies size bytes holding frames of type into the next free slot.
    void push(hostsim::SampleType type, const unsigned char* bytes, std::size_t size, int64_t frames);
    // Returns once every worker has seen every block pushed.
    void drain();

private:
    void run(std::size_t worker);
    // Lets the threads see the blocks pushed and joins them.
    void stop();

    std::vector<Worker> workers_;
    std::array<Block, kSlots> slots_;  // block n in slot n % kSlots
    std::array<std::size_t, kSlots> unseen_{};  // workers yet to see each slot's block
    std::mutex mutex_;
    std::condition_variable pushed_;  // a block pushed, or stopping
    std::condition_variable seen_;    // a block seen by every worker
    uint64_t pushedCount_ = 0;
    // Blocks seen by every worker; they finish in order, as each worker takes them in order.
    uint64_t seenCount_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vthost
