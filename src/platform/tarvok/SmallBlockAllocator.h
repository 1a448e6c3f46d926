// The maker's small-block allocator and its standard-library adaptor.
//
// Every block goes back through Dispose with the size it was allocated
// with; a block records that size, so a wrong size is caught rather than
// silently corrupting the heap.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace tarvok::utility {

class SmallBlockAllocator {
public:
    // A block of sizeInBytes (0 is allowed), aligned for any standard type.
    // Throws std::bad_alloc when no memory is left.
    static void* Allocate(std::size_t sizeInBytes);

    // Gives back a block from Allocate; sizeInBytes must be the size it was
    // allocated with. A null buffer is ignored. A block whose recorded size
    // differs is still freed and counted in SizeMismatchCount; a buffer that
    // carries no block mark is counted and left alone.
    static void Dispose(void* buffer, std::size_t sizeInBytes) noexcept;

    // Blocks allocated and not yet disposed, over the whole process.
    static std::size_t LiveBlockCount() noexcept;
    // Dispose calls whose size or buffer did not match a live block.
    static std::size_t SizeMismatchCount() noexcept;
    // The size a live block was allocated with; 0 for null.
    static std::size_t RecordedSize(const void* buffer) noexcept;

    // Adaptor for standard containers: n objects of T are sizeof(T) * n bytes.
    template <class T>
    class STLAllocator {
    public:
        using value_type = T;

        STLAllocator() noexcept = default;
        template <class U>
        STLAllocator(const STLAllocator<U>&) noexcept {}

        T* allocate(std::size_t n) {
            static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned type");
            if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
                throw std::bad_array_new_length();
            }
            return static_cast<T*>(Allocate(n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept { Dispose(p, n * sizeof(T)); }

        // Stateless: any two allocators free each other's blocks.
        template <class U>
        bool operator==(const STLAllocator<U>&) const noexcept {
            return true;
        }
    };
};

}  // namespace tarvok::utility
