/*
 * Turns the raw bytes of a registration resource into typed values in two passes. decode() walks
 * the header and the property records and copies each value out, without looking at what a key
 * means. interpret() then matches the keys it knows and hands each value to the reader for its
 * type, which checks the size as it reads. A violation ends the work with an exception, so a
 * caller gets a complete result or none.
 */
#include "vthost/reader/PiplDecoder.h"

#include <cstdio>

namespace vthost::pipl {

using reader::ByteView;
using reader::ErrorKind;
using reader::ReadError;

namespace {

constexpr uint64_t kHeaderSize = 10;
constexpr uint64_t kRecordHeaderSize = 16;

[[noreturn]] void malformed(const std::string& message) { throw ReadError(ErrorKind::Malformed, message); }

std::string describe(const Property& p) { return "property '" + fourCharText(p.key) + "'"; }

// With exact set the value must have precisely this size, otherwise size is a minimum. It has to
// run before p.value is indexed, because operator[] does no check of its own.
void requireSize(const Property& p, std::size_t size, bool exact)
{
    if (exact ? p.value.size() == size : p.value.size() >= size) return;
    malformed(describe(p) + ": value of " + std::to_string(p.value.size()) + " bytes, expected " +
              (exact ? "" : "at least ") + std::to_string(size));
}

// The little-endian int16 at byte at of the value.
int16_t i16At(const Property& p, std::size_t at) { return int16_t(uint16_t(p.value[at] | p.value[at + 1] << 8)); }

}  // namespace

std::string fourCharText(uint32_t code)
{
    std::string text;
    // Takes the highest byte first, so 0x65464b54 gives "eFKT". The backslash is escaped too,
    // which keeps an escaped byte distinct from a code that contains those characters literally.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = uint8_t(code >> shift);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += char(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
            text += escaped;
        }
    }
    return text;
}

Resource decode(Bytes bytes)
{
    const ByteView view(bytes, "registration resource");
    const ByteView header = view.sub(0, kHeaderSize, "registration resource header");
    Resource r;
    r.formatVersion = header.i16(0);
    r.reserved = header.i32(2);
    const int32_t count = header.i32(6);
    if (count < 0) malformed("registration resource: negative property count " + std::to_string(count));
    // Each record takes at least its header: a count the bytes cannot hold
    // is rejected before anything is reserved for it.
    if (uint64_t(count) > (view.size() - kHeaderSize) / kRecordHeaderSize)
        malformed("registration resource: " + std::to_string(count) + " properties cannot fit in " +
                  std::to_string(view.size()) + " bytes");
    // A 42-byte resource leaves 32 bytes after the header, so a count of 2 gets here and a count
    // of 3 does not.
    r.properties.reserve(std::size_t(count));

    uint64_t offset = kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        const std::string what = "property record " + std::to_string(i + 1);
        const ByteView rec = view.sub(offset, kRecordHeaderSize, what);
        Property p;
        p.vendor = rec.u32(0);
        p.key = rec.u32(4);
        p.id = rec.i32(8);
        const int32_t length = rec.i32(12);
        p.offset = std::size_t(offset);
        if (length < 0) malformed(what + " ('" + fourCharText(p.key) + "'): negative value length");
        // Rounded up in 64 bits, so a length near the int32 limit cannot wrap: 5 becomes 8, 8
        // stays 8.
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        const ByteView value = view.sub(offset + kRecordHeaderSize, padded,
                                        what + " ('" + fourCharText(p.key) + "') value");
        // Only the stated length is copied, without the padding, so the exact size checks of the
        // value readers see the length the record gave.
        p.value.assign(value.bytes().begin(), value.bytes().begin() + length);
        r.properties.push_back(std::move(p));
        offset += kRecordHeaderSize + padded;
    }
    // offset is now just past the last record's padding, or past the header when count is 0, and
    // so within the view: the subtraction cannot wrap.
    r.trailingBytes = std::size_t(view.size() - offset);
    return r;
}

// The length is a single byte, so a text has at most 255 characters. Bytes after the counted ones
// are ignored: 03 61 62 63 00 gives "abc".
std::string countedString(const Property& p)
{
    requireSize(p, 1, false);
    const std::size_t n = p.value[0];
    if (1 + n > p.value.size())
        malformed(describe(p) + ": counted string of " + std::to_string(n) + " characters in a value of " +
                  std::to_string(p.value.size()) + " bytes");
    return std::string(p.value.begin() + 1, p.value.begin() + 1 + std::ptrdiff_t(n));
}

// Stops at the first zero and ignores what follows it. An empty value has no zero and is therefore
// malformed, while a lone zero gives an empty text.
std::string zeroTerminatedString(const Property& p)
{
    for (std::size_t n = 0; n < p.value.size(); ++n)
        if (p.value[n] == 0) return std::string(p.value.begin(), p.value.begin() + std::ptrdiff_t(n));
    malformed(describe(p) + ": text without a terminating zero");
}

uint32_t u32Value(const Property& p)
{
    requireSize(p, 4, true);
    // Each byte is widened to uint32_t before the shift; as a promoted int, a high byte shifted by
    // 24 would reach the sign bit.
    return uint32_t(p.value[0]) | uint32_t(p.value[1]) << 8 | uint32_t(p.value[2]) << 16 |
           uint32_t(p.value[3]) << 24;
}

int32_t i32Value(const Property& p) { return int32_t(u32Value(p)); }

int16_t i16Value(const Property& p)
{
    requireSize(p, 2, true);
    return i16At(p, 0);
}

VersionPair versionPairValue(const Property& p)
{
    requireSize(p, 4, true);
    return {i16At(p, 0), i16At(p, 2)};
}

Registration interpret(const Resource& resource)
{
    Registration r;
    // The value is decoded before set() is entered, so a repeated key whose second value has a
    // wrong size is reported for the size, not for the repetition.
    auto set = [](const Property& p, auto& member, auto value) {
        if (member.has_value()) malformed(describe(p) + " appears twice");
        member = std::move(value);
    };
    for (const Property& p : resource.properties) {
        switch (p.key) {
        case key::kKind: set(p, r.kind, u32Value(p)); break;
        case key::kName: set(p, r.nameKey, countedString(p)); break;
        case key::kCategory: set(p, r.categoryKey, countedString(p)); break;
        case key::kEntryPointX86_64: set(p, r.entryPoint, zeroTerminatedString(p)); break;
        case key::kPropertyListVersion: set(p, r.propertyListVersion, versionPairValue(p)); break;
        case key::kInterfaceVersion: set(p, r.interfaceVersion, versionPairValue(p)); break;
        case key::kEffectVersion: set(p, r.effectVersion, u32Value(p)); break;
        case key::kInfoFlags: set(p, r.infoFlags, i16Value(p)); break;
        case key::kGlobalFlags: set(p, r.globalFlags, u32Value(p)); break;
        case key::kMatchName: set(p, r.matchName, countedString(p)); break;
        case key::kRegistrationFlags: set(p, r.registrationFlags, i32Value(p)); break;
        case key::kReserved: set(p, r.reserved, i32Value(p)); break;
        // Unknown keys are no error and may repeat. The vendor code plays no part in the match.
        default: break;
        }
    }
    return r;
}

}  // namespace vthost::pipl
