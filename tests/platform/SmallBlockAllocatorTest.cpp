/*
 * Exercises an allocator that remembers each block's size and keeps process-wide counts of live
 * blocks and of disposals made with the wrong size. The tests go from raw blocks to the STL
 * adaptor and then to a UTF-16 string and a vector built on it. After each use they check that the
 * live count is back where it began and that mismatches rose only when a wrong size was given on
 * purpose.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tarvok/SmallBlockAllocator.h"
#include "wend/WendUTF16.h"

namespace {

using tarvok::utility::SmallBlockAllocator;

// Counts are process-wide, so every test compares against its own start.
class SmallBlockAllocatorTest : public ::testing::Test {
protected:
    std::size_t liveAtStart = SmallBlockAllocator::LiveBlockCount();
    std::size_t mismatchesAtStart = SmallBlockAllocator::SizeMismatchCount();

    // The subtraction is unsigned, so freeing more than was allocated wraps to a huge number and
    // fails the comparisons with 0 or 1.
    std::size_t liveNow() const { return SmallBlockAllocator::LiveBlockCount() - liveAtStart; }
    std::size_t mismatchesNow() const {
        return SmallBlockAllocator::SizeMismatchCount() - mismatchesAtStart;
    }
};

TEST_F(SmallBlockAllocatorTest, DisposeWithTheAllocatedSizeFreesTheBlock) {
    // Size 0 is included: it too must give a real, aligned block that is counted and disposed of.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(66),
                             std::size_t(4096)}) {
        void* block = SmallBlockAllocator::Allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        // Writes every byte the caller owns before the size is read back, so a record overlapping
        // the block would be destroyed and noticed.
        std::memset(block, 0xA5, size);
        EXPECT_EQ(SmallBlockAllocator::RecordedSize(block), size);
        EXPECT_EQ(liveNow(), 1u);
        SmallBlockAllocator::Dispose(block, size);
        EXPECT_EQ(liveNow(), 0u);
    }
    EXPECT_EQ(mismatchesNow(), 0u);
}

TEST_F(SmallBlockAllocatorTest, DisposeWithAnotherSizeIsCounted) {
    void* block = SmallBlockAllocator::Allocate(82);
    SmallBlockAllocator::Dispose(block, 80);
    EXPECT_EQ(mismatchesNow(), 1u);
    // The wrong size is only counted; the block is released all the same.
    EXPECT_EQ(liveNow(), 0u);
}

TEST_F(SmallBlockAllocatorTest, DisposeOfNullDoesNothing) {
    SmallBlockAllocator::Dispose(nullptr, 16);
    EXPECT_EQ(mismatchesNow(), 0u);
    EXPECT_EQ(liveNow(), 0u);
    EXPECT_EQ(SmallBlockAllocator::RecordedSize(nullptr), 0u);
}

TEST_F(SmallBlockAllocatorTest, AdaptorAllocatesTwoBytesPerChar16) {
    SmallBlockAllocator::STLAllocator<char16_t> allocator;
    char16_t* p = allocator.allocate(21);
    EXPECT_EQ(SmallBlockAllocator::RecordedSize(p), 42u);
    allocator.deallocate(p, 21);
    EXPECT_EQ(mismatchesNow(), 0u);
    EXPECT_EQ(liveNow(), 0u);
}

TEST_F(SmallBlockAllocatorTest, AdaptorRejectsCountsThatOverflow) {
    SmallBlockAllocator::STLAllocator<char16_t> allocator;
    // Half the maximum plus one, times two bytes, wraps to 0 in size_t, so an unchecked product
    // would quietly ask for an empty block. The raw request below has no product and must fail as
    // std::bad_alloc.
    EXPECT_THROW((void)allocator.allocate(std::numeric_limits<std::size_t>::max() / 2 + 1),
                 std::bad_array_new_length);
    EXPECT_THROW((void)SmallBlockAllocator::Allocate(std::numeric_limits<std::size_t>::max()),
                 std::bad_alloc);
    EXPECT_EQ(liveNow(), 0u);
}

// A string's own buffer is (capacity + 1) * 2 bytes and goes back with that size.
TEST_F(SmallBlockAllocatorTest, Utf16StringBufferIsCapacityPlusTerminator) {
    {
        Wend_UTF16String text = Wend_MBToUTF16String("a label longer than any short-string buffer");
        ASSERT_EQ(liveNow(), 1u);
        EXPECT_EQ(SmallBlockAllocator::RecordedSize(text.data()), (text.capacity() + 1) * 2);
        // Growing moves the text to a new buffer and must give the old one back, so one block
        // stays live.
        text.append(u" and then some more text to make it grow");
        ASSERT_EQ(liveNow(), 1u);
        EXPECT_EQ(SmallBlockAllocator::RecordedSize(text.data()), (text.capacity() + 1) * 2);
    }
    EXPECT_EQ(liveNow(), 0u);
    EXPECT_EQ(mismatchesNow(), 0u);
}

TEST_F(SmallBlockAllocatorTest, WorksInAStandardContainer) {
    {
        std::vector<int, SmallBlockAllocator::STLAllocator<int>> numbers;
        for (int i = 0; i < 1000; ++i) numbers.push_back(i);
        EXPECT_EQ(numbers[999], 999);
        EXPECT_EQ(liveNow(), 1u);
    }
    EXPECT_EQ(liveNow(), 0u);
    EXPECT_EQ(mismatchesNow(), 0u);
}

}  // namespace
