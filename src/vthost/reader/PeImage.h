// Reads a PE32+ (64-bit Windows) image from its file bytes without loading
// it: the section table, one resource by type, name and language, the
// export table and the names of the imported DLLs. Every offset, RVA and
// count in the file is checked before it is used; a malformed file throws
// ReadError, it never reads outside the bytes it was given.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "vthost/reader/ByteView.h"
#include "vthost/reader/ExportedSymbol.h"

namespace vthost::reader {

struct PeSection {
    std::string name;          // as stored: up to 8 characters (long names stay "/NNN")
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;    // PointerToRawData
    uint32_t rawSize = 0;      // SizeOfRawData
    uint32_t characteristics = 0;
};

// A resource type or name: a text (compared exactly) or a number.
using ResourceKey = std::variant<std::u16string, uint16_t>;

class PeImage {
public:
    static constexpr uint16_t kMachineAmd64 = 0x8664;

    // Checks the DOS header, the PE signature, the file header, the PE32+
    // optional header and the section table.
    explicit PeImage(Bytes file);

    static bool looksLikePe(Bytes file) noexcept;

    uint16_t machine() const noexcept { return machine_; }
    bool isDll() const noexcept { return (characteristics_ & 0x2000) != 0; }
    const std::vector<PeSection>& sections() const noexcept { return sections_; }

    // The data of the resource type/name/language. Throws NoRegistration
    // naming the level that is missing, Malformed when the directory is bad.
    Bytes findResource(const ResourceKey& type, const ResourceKey& name, uint16_t language) const;

    // Every exported name, and every export by ordinal only (empty name).
    std::vector<ExportedSymbol> exports() const;
    // The DLL names of the import directory, in the file's order.
    std::vector<std::string> importedLibraries() const;

private:
    struct Directory { uint32_t rva = 0; uint32_t size = 0; };

    // The bytes at [rva, rva + size): must lie in the file data of one section.
    ByteView atRva(uint32_t rva, uint64_t size, const std::string& what) const;
    // From rva to the end of its section's file data.
    ByteView restOfSectionAt(uint32_t rva, const std::string& what) const;
    const PeSection* sectionOf(uint32_t rva) const noexcept;
    Directory directory(unsigned index) const;

    ByteView file_;
    uint16_t machine_ = 0;
    uint16_t characteristics_ = 0;
    std::vector<Directory> directories_;
    std::vector<PeSection> sections_;
};

}  // namespace vthost::reader
