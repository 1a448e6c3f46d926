/*
 * Hands each pushed block to every worker, one thread per worker, through a ring of kSlots slots.
 * push waits while the ring is full; run takes blocks in push order, and the last worker done with
 * a block frees its slot. mutex_ guards the counters, while workers read slots unlocked. stop lets
 * queued blocks finish before the threads end.
 */
#include "vthost/sound/BlockFanOut.h"

#include <stdexcept>

namespace vthost {

BlockFanOut::BlockFanOut(std::vector<Worker> workers) : workers_(std::move(workers))
{
    if (workers_.empty()) throw std::invalid_argument("BlockFanOut needs a worker");
    threads_.reserve(workers_.size());
    try {
        for (std::size_t w = 0; w < workers_.size(); ++w) threads_.emplace_back([this, w] { run(w); });
    } catch (...) {
        // Threads already started must be joined here: the destructor will not run, and destroying
        // a joinable thread ends the process.
        stop();
        throw;
    }
}

BlockFanOut::~BlockFanOut()
{
    stop();
}

void BlockFanOut::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    pushed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void BlockFanOut::push(hostsim::SampleType type, const unsigned char* bytes, std::size_t size, int64_t frames)
{
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait(lock, [this] { return pushedCount_ - seenCount_ < kSlots; });
    // The slot's last block has been seen by every worker, and none looks at it until it is pushed.
    const std::size_t slot = std::size_t(pushedCount_ % kSlots);
    Block& block = slots_[slot];
    block.type = type;
    block.frames = frames;
    block.bytes.assign(bytes, bytes + size);
    unseen_[slot] = workers_.size();
    ++pushedCount_;
    lock.unlock();
    pushed_.notify_all();
}

void BlockFanOut::drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait(lock, [this] { return seenCount_ == pushedCount_; });
}

void BlockFanOut::run(std::size_t worker)
{
    uint64_t next = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        pushed_.wait(lock, [&] { return next < pushedCount_ || stopping_; });
        if (next == pushedCount_) return;
        const std::size_t slot = std::size_t(next % kSlots);
        lock.unlock();
        // Runs unlocked so that workers can overlap; push cannot reuse the slot until unseen_
        // reaches 0.
        workers_[worker](slots_[slot]);
        lock.lock();
        ++next;
        if (--unseen_[slot] == 0) {
            // Each worker takes blocks in order, so blocks also finish in order and one count
            // tells which slots are free.
            ++seenCount_;
            seen_.notify_all();
        }
    }
}

}  // namespace vthost
