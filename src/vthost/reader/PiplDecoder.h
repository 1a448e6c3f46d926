// Decodes the bytes of a registration resource: the header and its
// property records, then the values of the properties an effect carries.
// The bytes come from a file, so every length and count is checked; a bad
// resource throws ReadError(Malformed) and never reads past its bytes.
//
// Layout (little-endian): format version (int16), reserved (int32), property
// count (int32), then the records: vendor code, key (four-character codes
// stored as the integer whose high byte is the first character, so they read
// reversed in the file), identifier (int32), value length (int32), the value
// and zeros up to a multiple of 4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vthost/reader/ByteView.h"

namespace vthost::pipl {

using reader::Bytes;

constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// "eFKT"; a byte outside printable ASCII is written as \xNN.
std::string fourCharText(uint32_t code);

struct Property {
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    std::vector<uint8_t> value;  // the stated length's bytes (texts include their padding)
    std::size_t offset = 0;      // of the record in the resource
};

struct Resource {
    int16_t formatVersion = 0;
    int32_t reserved = 0;
    std::vector<Property> properties;  // as many as the header's count
    std::size_t trailingBytes = 0;     // after the last record
};

Resource decode(Bytes bytes);

// Value readers: each checks that the value has the size its kind needs.
std::string countedString(const Property& p);        // length byte, characters
std::string zeroTerminatedString(const Property& p);  // characters, zero
uint32_t u32Value(const Property& p);                 // 4 bytes
int32_t i32Value(const Property& p);                  // 4 bytes
int16_t i16Value(const Property& p);                  // 2 bytes
struct VersionPair { int16_t major = 0; int16_t minor = 0; };
VersionPair versionPairValue(const Property& p);      // two int16

// The packed effect version: major << 19 | minor << 15 | revision << 11 |
// stage << 9 | build.
struct EffectVersion { uint32_t major, minor, revision, stage, build; };
constexpr EffectVersion unpackEffectVersion(uint32_t v)
{
    return {v >> 19, (v >> 15) & 0xf, (v >> 11) & 0xf, (v >> 9) & 0x3, v & 0x1ff};
}

namespace key {
inline constexpr uint32_t kKind = fourCharCode("kind");
inline constexpr uint32_t kName = fourCharCode("name");
inline constexpr uint32_t kCategory = fourCharCode("catg");
inline constexpr uint32_t kEntryPointX86_64 = fourCharCode("8664");
inline constexpr uint32_t kPropertyListVersion = fourCharCode("ePVR");
inline constexpr uint32_t kInterfaceVersion = fourCharCode("eSVR");
inline constexpr uint32_t kEffectVersion = fourCharCode("eVER");
inline constexpr uint32_t kInfoFlags = fourCharCode("eINF");
inline constexpr uint32_t kGlobalFlags = fourCharCode("eGLO");
inline constexpr uint32_t kMatchName = fourCharCode("eMNA");
inline constexpr uint32_t kRegistrationFlags = fourCharCode("vtFL");
inline constexpr uint32_t kReserved = fourCharCode("vtRD");
}  // namespace key

// What an effect's registration says, one member per known key; a key the
// resource lacks stays empty, an unknown key is only in Resource.
struct Registration {
    std::optional<uint32_t> kind;
    std::optional<std::string> nameKey;
    std::optional<std::string> categoryKey;
    std::optional<std::string> entryPoint;  // x86-64
    std::optional<VersionPair> propertyListVersion;
    std::optional<VersionPair> interfaceVersion;
    std::optional<uint32_t> effectVersion;
    std::optional<int16_t> infoFlags;
    std::optional<uint32_t> globalFlags;
    std::optional<std::string> matchName;
    std::optional<int32_t> registrationFlags;
    std::optional<int32_t> reserved;
};

// Decodes the known keys; a known key twice, or a value of the wrong size
// for its key, throws ReadError(Malformed).
Registration interpret(const Resource& resource);

}  // namespace vthost::pipl
