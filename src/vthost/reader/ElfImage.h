// Reads an ELF64 little-endian file from its bytes without loading it: the
// section table, one section's bytes by name, the exported dynamic symbols
// and the needed libraries. Every offset and count is checked before use;
// a malformed file throws ReadError, it never reads outside its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vthost/reader/ByteView.h"
#include "vthost/reader/ExportedSymbol.h"

namespace vthost::reader {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint64_t entrySize = 0;
};

class ElfImage {
public:
    static constexpr uint16_t kMachineX86_64 = 62;
    static constexpr uint16_t kTypeShared = 3;

    // Checks the identification, the header and the section table, and
    // that every section's data lies inside the file.
    explicit ElfImage(Bytes file);

    static bool looksLikeElf(Bytes file) noexcept;

    uint16_t type() const noexcept { return type_; }
    uint16_t machine() const noexcept { return machine_; }
    const std::vector<ElfSection>& sections() const noexcept { return sections_; }

    // The first section of that name, or null.
    const ElfSection* findSection(std::string_view name) const noexcept;
    // A section's file bytes; a section without file data (NOBITS) has none.
    Bytes sectionBytes(const ElfSection& section) const;

    // Defined dynamic symbols of global, weak or unique binding and default
    // or protected visibility: what another module can bind to.
    std::vector<ExportedSymbol> exports() const;
    // The DT_NEEDED entries of the dynamic section.
    std::vector<std::string> neededLibraries() const;

private:
    ByteView sectionView(const ElfSection& section, const std::string& what) const;
    const ElfSection& linkedSection(const ElfSection& section) const;

    ByteView file_;
    uint16_t type_ = 0;
    uint16_t machine_ = 0;
    std::vector<ElfSection> sections_;
};

}  // namespace vthost::reader
