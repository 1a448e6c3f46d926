// A bounds-checked little-endian view over bytes that came from outside.
// Every read is checked against the view's end; a read that does not fit
// throws ReadError(Malformed) naming what was being read. Offsets and
// lengths are 64-bit and compared without overflow, so a hostile offset or
// count can never wrap around into the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vthost/reader/ReadError.h"

namespace vthost::reader {

using Bytes = std::span<const uint8_t>;

class ByteView {
public:
    ByteView(Bytes bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}

    uint64_t size() const noexcept { return bytes_.size(); }
    Bytes bytes() const noexcept { return bytes_; }
    const std::string& what() const noexcept { return what_; }

    bool contains(uint64_t offset, uint64_t length) const noexcept
    {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    // The sub-range [offset, offset + length), checked; `what` names it in errors.
    ByteView sub(uint64_t offset, uint64_t length, std::string what) const
    {
        require(offset, length, what);
        return ByteView(bytes_.subspan(std::size_t(offset), std::size_t(length)), std::move(what));
    }

    uint8_t u8(uint64_t offset) const { return uint8_t(read(offset, 1)); }
    uint16_t u16(uint64_t offset) const { return uint16_t(read(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return uint32_t(read(offset, 4)); }
    uint64_t u64(uint64_t offset) const { return read(offset, 8); }
    int16_t i16(uint64_t offset) const { return int16_t(u16(offset)); }
    int32_t i32(uint64_t offset) const { return int32_t(u32(offset)); }
    int64_t i64(uint64_t offset) const { return int64_t(u64(offset)); }

    // A zero-terminated text starting at offset; the zero must lie inside the
    // view and within maxLength characters.
    std::string cString(uint64_t offset, std::size_t maxLength = 4096) const
    {
        require(offset, 0, what_);
        const uint64_t available = bytes_.size() - offset;
        const uint64_t limit = available < maxLength ? available : maxLength;
        for (uint64_t n = 0; n < limit; ++n) {
            if (bytes_[std::size_t(offset + n)] == 0)
                return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), std::size_t(n));
        }
        throw ReadError(ErrorKind::Malformed, what_ + ": text at offset " + hex(offset) +
                                                  " has no terminating zero" +
                                                  (limit == available ? " before the end" : " within " +
                                                   std::to_string(maxLength) + " bytes"));
    }

    static std::string hex(uint64_t value)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string s;
        do {
            s.insert(s.begin(), kDigits[value & 0xf]);
            value >>= 4;
        } while (value != 0);
        return "0x" + s;
    }

private:
    // `what` is the structure being read; errors name it and the view it
    // should lie in.
    void require(uint64_t offset, uint64_t length, const std::string& what) const
    {
        if (contains(offset, length)) return;
        std::string message = what + ": needs " + std::to_string(length) + " bytes at offset " + hex(offset);
        message += (what == what_ ? std::string(", but has only ") : ", but " + what_ + " has only ") +
                   std::to_string(bytes_.size()) + " bytes";
        throw ReadError(ErrorKind::Malformed, message);
    }

    uint64_t read(uint64_t offset, unsigned width) const
    {
        require(offset, width, what_);
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= uint64_t(bytes_[std::size_t(offset + i)]) << (8 * i);
        return v;
    }

    Bytes bytes_;
    std::string what_;
};

}  // namespace vthost::reader
