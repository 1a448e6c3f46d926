/*
 * Puts a marked header in front of each block from the global operator new and hands out the
 * address just past it. Disposal and size queries step back by one header to find the record
 * again. Two process-wide atomic counters track live blocks and mismatched disposals.
 */
#include "tarvok/SmallBlockAllocator.h"

#include <atomic>
#include <cstdint>

namespace tarvok::utility {
namespace {

// Each block is preceded by this header; its size keeps the content
// aligned like the memory operator new returns.
struct alignas(std::max_align_t) BlockHeader {
    std::uint64_t mark;
    std::size_t size;
};

constexpr std::uint64_t kBlockMark = 0x5442'4c4b'4c49'5645ull;  // "TBLKLIVE"

// Constant initialisation makes the counters usable from other files' static constructors. Relaxed
// order suffices because they guard no other data.
constinit std::atomic<std::size_t> liveBlocks{0};
constinit std::atomic<std::size_t> sizeMismatches{0};

}  // namespace

void* SmallBlockAllocator::Allocate(std::size_t sizeInBytes) {
    // Keeps the sum below from wrapping: with a 16-byte header, the largest size_t would become a
    // 15-byte request.
    if (sizeInBytes > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) {
        throw std::bad_alloc();
    }
    auto* header = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + sizeInBytes));
    header->mark = kBlockMark;
    header->size = sizeInBytes;
    // Counted only after operator new succeeds, so a throw leaves the count unchanged.
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

void SmallBlockAllocator::Dispose(void* buffer, std::size_t sizeInBytes) noexcept {
    if (buffer == nullptr) {
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(buffer) - 1;
    if (header->mark != kBlockMark) {
        // Not one of ours: freeing it would corrupt the heap.
        sizeMismatches.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The size is only compared; the unsized delete below does not depend on it.
    if (header->size != sizeInBytes) {
        sizeMismatches.fetch_add(1, std::memory_order_relaxed);
    }
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(header);
}

std::size_t SmallBlockAllocator::RecordedSize(const void* buffer) noexcept {
    return buffer == nullptr ? 0 : (static_cast<const BlockHeader*>(buffer) - 1)->size;
}

std::size_t SmallBlockAllocator::LiveBlockCount() noexcept {
    return liveBlocks.load(std::memory_order_relaxed);
}

std::size_t SmallBlockAllocator::SizeMismatchCount() noexcept {
    return sizeMismatches.load(std::memory_order_relaxed);
}

}  // namespace tarvok::utility
