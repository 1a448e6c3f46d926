// The registration resource's bytes, built at compile time from the
// effect's identity. The Linux library carries them in the ELF section
// TONVANE_PIPL_SECTION (PiplData.cpp). The Windows build compiles
// WritePiplResource.cpp with the build machine's compiler, runs it to write
// the same bytes to Tonvane.pipl, and has windres embed that file in
// Tonvane.vtx as the "PIPL" resource 16000, language 9, 1, beside the
// version resource (host/CMakeLists.txt).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/EffectIdentity.h"

namespace tonvane::pipl {

inline constexpr int32_t kPropertyCount = 12;

// Name of the ELF section that carries the bytes in the Linux library.
#define TONVANE_PIPL_SECTION ".vt_pipl"

constexpr std::size_t paddedTo4(std::size_t n) { return (n + 3) & ~std::size_t(3); }
constexpr std::size_t propertySize(std::size_t valueLength) { return 16 + paddedTo4(valueLength); }
constexpr std::size_t countedLength(std::size_t chars) { return 1 + chars; }
constexpr std::size_t textLength(const char* s)
{
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

inline constexpr std::size_t kSize =
    10 + propertySize(4)                                          // kind
    + propertySize(countedLength(textLength(kNameKey)))            // name
    + propertySize(countedLength(textLength(kResourceCategoryKey)))  // catg
    + propertySize(textLength(kEntryPointName) + 1)                // 8664
    + propertySize(4) + propertySize(4) + propertySize(4)          // ePVR eSVR eVER
    + propertySize(2) + propertySize(4)                            // eINF eGLO
    + propertySize(countedLength(textLength(kMatchName)))          // eMNA
    + propertySize(4) + propertySize(4);                           // vtFL vtRD

using Bytes = std::array<uint8_t, kSize>;

class Writer {
public:
    constexpr explicit Writer(Bytes& out) : out_(out) {}
    constexpr void u8(uint8_t v) { out_[pos_++] = v; }
    constexpr void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    constexpr void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    constexpr void pad()
    {
        while ((pos_ - recordStart_) % 4 != 0) u8(0);
    }
    // A property header; text values state their padded length.
    constexpr void begin(uint32_t key, std::size_t statedLength)
    {
        recordStart_ = pos_;
        u32(kVendorCode);
        u32(key);
        u32(0);
        u32(uint32_t(statedLength));
    }
    constexpr std::size_t position() const { return pos_; }

private:
    Bytes& out_;
    std::size_t pos_ = 0;
    std::size_t recordStart_ = 0;
};

constexpr void writeCountedProperty(Writer& w, uint32_t key, const char* s)
{
    const std::size_t n = textLength(s);
    w.begin(key, paddedTo4(countedLength(n)));
    w.u8(uint8_t(n));
    for (std::size_t i = 0; i < n; ++i) w.u8(uint8_t(s[i]));
    w.pad();
}

constexpr void writeZeroTerminatedProperty(Writer& w, uint32_t key, const char* s)
{
    const std::size_t n = textLength(s);
    w.begin(key, paddedTo4(n + 1));
    for (std::size_t i = 0; i < n; ++i) w.u8(uint8_t(s[i]));
    w.u8(0);
    w.pad();
}

constexpr Bytes build()
{
    Bytes b{};
    Writer w(b);
    w.u16(1);                        // format version
    w.u32(0);                        // reserved
    w.u32(uint32_t(kPropertyCount));
    w.begin(fourCharCode("kind"), 4);
    w.u32(kEffectKind);
    writeCountedProperty(w, fourCharCode("name"), kNameKey);
    writeCountedProperty(w, fourCharCode("catg"), kResourceCategoryKey);
    writeZeroTerminatedProperty(w, fourCharCode("8664"), kEntryPointName);
    w.begin(fourCharCode("ePVR"), 4);
    w.u16(2);
    w.u16(0);
    w.begin(fourCharCode("eSVR"), 4);
    w.u16(uint16_t(kInterfaceMajor));
    w.u16(uint16_t(kInterfaceMinor));
    w.begin(fourCharCode("eVER"), 4);
    w.u32(kEffectVersion);
    w.begin(fourCharCode("eINF"), 2);
    w.u16(uint16_t(kPiplInfoFlags));
    w.pad();
    w.begin(fourCharCode("eGLO"), 4);
    w.u32(kGlobalFlags);
    writeCountedProperty(w, fourCharCode("eMNA"), kMatchName);
    w.begin(fourCharCode("vtFL"), 4);
    w.u32(uint32_t(kRegistrationFlags));
    w.begin(fourCharCode("vtRD"), 4);
    w.u32(uint32_t(kResourceReserved));
    if (w.position() != kSize) throw "registration resource size mismatch";
    return b;
}

inline constexpr Bytes kBytes = build();

}  // namespace tonvane::pipl
