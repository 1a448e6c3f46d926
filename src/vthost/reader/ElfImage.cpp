/*
 * Decodes the section table of an ELF64 file once, in the constructor, and answers later queries
 * from it. Construction settles signature, class and byte order first, then the table's size, then
 * each section's data range, and fills in the names last because they come from one of the
 * sections just read. Exported symbols and needed libraries are decoded on demand through
 * sectionView, with their texts taken from the string table that each section links to. Damage
 * inside those tables therefore shows only when they are asked for, as a ReadError.
 */
#include "vthost/reader/ElfImage.h"

namespace vthost::reader {

namespace {

// Record sizes as ELF64 lays them out. The last three are the least that one entry must supply;
// the step between entries comes from the file and may be larger.
constexpr uint64_t kHeaderSize = 64;
constexpr uint64_t kSectionHeaderSize = 64;
constexpr uint64_t kSymbolSize = 24;
constexpr uint64_t kDynamicEntrySize = 16;
constexpr uint16_t kExtendedIndex = 0xffff;  // the real value lives in section 0

constexpr uint32_t kSectionStringTable = 3;
constexpr uint32_t kSectionDynamic = 6;
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kSectionDynamicSymbols = 11;

constexpr uint8_t kBindGlobal = 1, kBindWeak = 2, kBindUnique = 10;
constexpr uint8_t kTypeObject = 1, kTypeFunction = 2, kTypeSection = 3, kTypeFile = 4, kTypeCommon = 5,
                  kTypeTls = 6, kTypeIndirectFunction = 10;
constexpr uint8_t kVisibilityDefault = 0, kVisibilityProtected = 3;

constexpr int64_t kDynamicNull = 0;
constexpr int64_t kDynamicNeeded = 1;

[[noreturn]] void malformed(const std::string& message) { throw ReadError(ErrorKind::Malformed, message); }

}  // namespace

bool ElfImage::looksLikeElf(Bytes file) noexcept
{
    // The size test comes first, so the four indexes stay inside even an empty span.
    return file.size() >= 4 && file[0] == 0x7f && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

ElfImage::ElfImage(Bytes bytes) : file_(bytes, "file")
{
    if (!looksLikeElf(bytes)) throw ReadError(ErrorKind::NotALibrary, "not an ELF file (no ELF signature)");
    const ByteView header = file_.sub(0, kHeaderSize, "ELF header");
    // Byte 4 is the class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). Both are
    // settled before any wider field is read, since the offsets below fit only ELF64 and ByteView
    // decodes only little-endian.
    if (header.u8(4) != 2) throw ReadError(ErrorKind::Unsupported, "32-bit ELF files are not supported");
    if (header.u8(5) != 1) throw ReadError(ErrorKind::Unsupported, "big-endian ELF files are not supported");
    type_ = header.u16(16);
    machine_ = header.u16(18);
    const uint64_t tableOffset = header.u64(40);
    const uint64_t entrySize = header.u16(58);
    uint64_t count = header.u16(60);
    uint64_t namesIndex = header.u16(62);
    // Type and machine are already set, so such a file still makes a usable image: findSection
    // returns null, and exports and neededLibraries return empty lists.
    if (tableOffset == 0) return;  // no section table
    // This also rules out zero, by which the count check below would divide. Larger entries are
    // accepted, and only their first 64 bytes are read.
    if (entrySize < kSectionHeaderSize)
        malformed("ELF header: section header size " + std::to_string(entrySize) + " is too small");

    // Counts of 0xff00 and more are kept in section 0.
    const ByteView first = file_.sub(tableOffset, kSectionHeaderSize, "section header 0");
    // A zero count in the header means that section 0 holds the real one in its size field; the
    // escaped name index is likewise found in its link field.
    if (count == 0) count = first.u64(32);
    if (namesIndex == kExtendedIndex) namesIndex = first.u32(40);
    // Dividing keeps count * entrySize from overflowing and bounds the reserve below: with 64-byte
    // entries, a file of 6400 bytes can have at most 100 headers.
    if (count > file_.size() / entrySize)
        malformed("ELF header: " + std::to_string(count) + " section headers do not fit in the file");
    const ByteView table = file_.sub(tableOffset, count * entrySize, "section header table");

    sections_.reserve(std::size_t(count));
    // Names wait here until the loop ends, because the name table can be any section, including a
    // later one.
    std::vector<uint32_t> nameOffsets;
    for (uint64_t i = 0; i < count; ++i) {
        const ByteView h = table.sub(i * entrySize, kSectionHeaderSize, "section header " + std::to_string(i));
        ElfSection s;
        nameOffsets.push_back(h.u32(0));
        s.type = h.u32(4);
        s.flags = h.u64(8);
        s.offset = h.u64(24);
        s.size = h.u64(32);
        s.link = h.u32(40);
        s.entrySize = h.u64(56);
        // A section whose data the file does not hold: the file is cut short.
        if (s.type != kSectionNoBits && s.size != 0)
            file_.sub(s.offset, s.size, "data of section " + std::to_string(i));
        sections_.push_back(s);
    }
    if (namesIndex == 0) return;  // sections without names
    // An empty table with a nonzero name index ends here too, before sections_ is indexed.
    if (namesIndex >= count)
        malformed("ELF header: section name table index " + std::to_string(namesIndex) + " beyond the " +
                  std::to_string(count) + " sections");
    const ByteView names = sectionView(sections_[std::size_t(namesIndex)], "section name table");
    for (std::size_t i = 0; i < sections_.size(); ++i) sections_[i].name = names.cString(nameOffsets[i]);
}

const ElfSection* ElfImage::findSection(std::string_view name) const noexcept
{
    for (const ElfSection& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

ByteView ElfImage::sectionView(const ElfSection& section, const std::string& what) const
{
    // The constructor does not check the offset and size of a NOBITS section against the file, so
    // they must not be used to read from it.
    if (section.type == kSectionNoBits) malformed(what + ": section \"" + section.name + "\" has no file data");
    return file_.sub(section.offset, section.size, what);
}

Bytes ElfImage::sectionBytes(const ElfSection& section) const
{
    return sectionView(section, "section \"" + section.name + "\"").bytes();
}

const ElfSection& ElfImage::linkedSection(const ElfSection& section) const
{
    // Section 0 is the reserved null entry, so a link of 0 means that there is no link.
    if (section.link == 0 || section.link >= sections_.size())
        malformed("section \"" + section.name + "\" links to section " + std::to_string(section.link) +
                  ", which does not exist");
    const ElfSection& linked = sections_[section.link];
    if (linked.type != kSectionStringTable)
        malformed("section \"" + section.name + "\" links to \"" + linked.name + "\", which is no string table");
    return linked;
}

std::vector<ExportedSymbol> ElfImage::exports() const
{
    std::vector<ExportedSymbol> result;
    for (const ElfSection& section : sections_) {
        if (section.type != kSectionDynamicSymbols) continue;
        // Besides guaranteeing whole symbols, this keeps a zero entry size out of the division
        // below.
        if (section.entrySize < kSymbolSize)
            malformed("dynamic symbol table: entry size " + std::to_string(section.entrySize) + " is too small");
        const ByteView symbols = sectionView(section, "dynamic symbol table");
        const ByteView strings = sectionView(linkedSection(section), "dynamic string table");
        // A partial entry at the end is dropped: 100 bytes of 24-byte symbols count as 4.
        const uint64_t count = symbols.size() / section.entrySize;
        for (uint64_t i = 1; i < count; ++i) {  // entry 0 is the null symbol
            const ByteView sym = symbols.sub(i * section.entrySize, kSymbolSize, "dynamic symbol");
            const uint8_t info = sym.u8(4);
            // One byte packs the binding in its upper half and the type in its lower: 0x12 is
            // binding 1, global, and type 2, a function. Visibility takes the low two bits of the
            // next byte.
            const uint8_t bind = info >> 4, type = info & 0xf, visibility = sym.u8(5) & 3;
            if (sym.u16(6) == 0) continue;  // undefined: an import
            if (bind != kBindGlobal && bind != kBindWeak && bind != kBindUnique) continue;
            if (visibility != kVisibilityDefault && visibility != kVisibilityProtected) continue;
            if (type == kTypeSection || type == kTypeFile) continue;
            SymbolKind kind = SymbolKind::Other;
            // A symbol without a type matches neither test and stays Other.
            if (type == kTypeFunction || type == kTypeIndirectFunction) kind = SymbolKind::Function;
            if (type == kTypeObject || type == kTypeCommon || type == kTypeTls) kind = SymbolKind::Data;
            result.push_back({strings.cString(sym.u32(0)), kind, 0});
        }
    }
    return result;
}

std::vector<std::string> ElfImage::neededLibraries() const
{
    std::vector<std::string> result;
    for (const ElfSection& section : sections_) {
        if (section.type != kSectionDynamic) continue;
        const ByteView entries = sectionView(section, "dynamic section");
        const ByteView strings = sectionView(linkedSection(section), "dynamic string table");
        // A stated entry size below 16, zero included, is raised to 16; otherwise a zero stride
        // would read the same entry forever.
        const uint64_t stride = section.entrySize < kDynamicEntrySize ? kDynamicEntrySize : section.entrySize;
        // The walk ends at the null tag or where no whole entry is left, so a table without the
        // null tag is accepted.
        for (uint64_t offset = 0; entries.contains(offset, kDynamicEntrySize); offset += stride) {
            const int64_t tag = entries.i64(offset);
            if (tag == kDynamicNull) break;
            // The value after the tag is an offset into the linked string table, not a file
            // position.
            if (tag == kDynamicNeeded) result.push_back(strings.cString(entries.u64(offset + 8)));
        }
    }
    return result;
}

}  // namespace vthost::reader
