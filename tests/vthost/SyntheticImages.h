// Small PE32+ and ELF64 images built byte by byte, with the file offset of
// every structure recorded, so tests can cut or corrupt them exactly where
// a reader must notice. Built independently of the readers: only the file
// formats' layouts are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vthost::testing {

using Buffer = std::vector<uint8_t>;

inline void put16(Buffer& b, std::size_t at, uint16_t v)
{
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}
inline void put32(Buffer& b, std::size_t at, uint32_t v)
{
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}
inline void put64(Buffer& b, std::size_t at, uint64_t v)
{
    put32(b, at, uint32_t(v));
    put32(b, at + 4, uint32_t(v >> 32));
}

// ---- PE32+ ----

struct PeExport {
    enum class Target { Code, Data, Forward };
    std::string name;
    Target target = Target::Code;
};

struct PeRecipe {
    std::vector<PeExport> exports = {{"FilterMain"}, {"PluginDataEntryFunction"}};
    unsigned ordinalOnlyExports = 0;  // code exports without a name, after the named ones
    std::vector<std::string> imports = {"KERNEL32.dll"};
    bool withResources = true;
    std::u16string resourceType = u"PIPL";
    uint16_t resourceId = 16000;
    uint16_t resourceLanguage = 1033;
    Buffer resource;  // the resource's data
};

// File offsets of the image's structures.
struct PeLayout {
    std::size_t peSignature = 0, fileHeader = 0, optionalHeader = 0, sectionTable = 0;
    std::size_t text = 0, rdata = 0;  // section data
    std::size_t exportDirectory = 0, exportAddresses = 0, exportNames = 0, exportOrdinals = 0;
    std::size_t exportNameTexts = 0;  // the first exported name's text
    std::size_t importDescriptors = 0, importNameTexts = 0;
    std::size_t resourceRoot = 0, typeTable = 0, nameTable = 0, languageTable = 0, dataEntry = 0;
    std::size_t typeName = 0, resourceData = 0;
    std::size_t rdataEnd = 0;  // end of .rdata's content (its raw data is padded)
    std::size_t end = 0;
    uint32_t textRva = 0, rdataRva = 0;

    // The RVA of a file offset inside .rdata.
    uint32_t rva(std::size_t fileOffset) const { return uint32_t(rdataRva + (fileOffset - rdata)); }
    std::size_t sectionHeader(unsigned i) const { return sectionTable + 40 * i; }
    std::size_t directory(unsigned i) const { return optionalHeader + 112 + 8 * i; }
};

struct SyntheticPe {
    Buffer bytes;
    PeLayout layout;
};

SyntheticPe buildPe(const PeRecipe& recipe = {});

// ---- ELF64 ----

struct ElfSymbol {
    std::string name;
    uint8_t bind = 1;        // global
    uint8_t type = 2;        // function
    uint8_t visibility = 0;  // default
    bool defined = true;     // in .text; else undefined (an import)
};

struct ElfRecipe {
    std::vector<ElfSymbol> symbols = {
        {"FilterMain"}, {"PluginDataEntryFunction"}, {"strlen", 1, 2, 0, false}};
    std::vector<std::string> needed = {"libc.so.6"};
    std::optional<Buffer> registration;  // the .vt_pipl section; none: no section
    uint16_t type = 3;                   // shared object
};

// Section indices of the image, in this order.
enum ElfSectionIndex : unsigned {
    ElfNull,
    ElfDynsym,
    ElfDynstr,
    ElfDynamic,
    ElfText,
    ElfShstrtab,
    ElfRegistration,  // present only with a registration
};

struct ElfLayout {
    std::size_t dynsym = 0, dynstr = 0, dynamic = 0, text = 0, shstrtab = 0, registration = 0;
    std::size_t shstrtabSize = 0;
    std::size_t sectionTable = 0;
    unsigned sectionCount = 0;
    std::size_t end = 0;

    std::size_t sectionHeader(unsigned i) const { return sectionTable + 64 * i; }
    std::size_t symbol(unsigned i) const { return dynsym + 24 * i; }  // 0 is the null symbol
};

struct SyntheticElf {
    Buffer bytes;
    ElfLayout layout;
};

SyntheticElf buildElf(const ElfRecipe& recipe = {});

}  // namespace vthost::testing
