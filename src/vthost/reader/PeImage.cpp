/*
 * Reads a PE32+ image as it lies on disk, translating the addresses it would have once mapped. The
 * constructor goes from the DOS header through the PE headers to the section table, and keeps the
 * data directories and sections for later queries. Each query starts at a directory's RVA, and
 * restOfSectionAt, directly or through atRva, turns an RVA into a bounded view of one section's
 * stored bytes. An RVA without stored bytes thus ends in a Malformed error instead of a read
 * elsewhere in the file. A missing directory means an empty list for exports and imports, but
 * NoRegistration for resources.
 */
#include "vthost/reader/PeImage.h"

#include <algorithm>

namespace vthost::reader {

namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
constexpr uint64_t kFileHeaderSize = 20;
constexpr uint64_t kOptionalHeaderFixedSize = 112;  // PE32+, up to the data directories
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionCode = 0x20;
constexpr uint32_t kSectionExecute = 0x20000000;
// The high bit of a directory entry's name field marks a name (else an id);
// of its data field, a subdirectory (else a data entry).
constexpr uint32_t kResourceNamed = 0x80000000;
constexpr uint32_t kResourceSubdirectory = 0x80000000;
constexpr unsigned kExportDirectory = 0;
constexpr unsigned kImportDirectory = 1;
constexpr unsigned kResourceDirectory = 2;

[[noreturn]] void malformed(const std::string& message) { throw ReadError(ErrorKind::Malformed, message); }

// Used in error messages; characters outside printable ASCII become '?', so a name from the caller
// cannot garble the text.
std::string keyText(const ResourceKey& key)
{
    if (const auto* id = std::get_if<uint16_t>(&key)) return std::to_string(*id);
    std::string text = "\"";
    for (char16_t c : std::get<std::u16string>(key)) text += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    return text + "\"";
}

}  // namespace

// Plain DOS programs start with the same two letters, so this only selects the reader; the
// constructor goes on to look for the PE signature.
bool PeImage::looksLikePe(Bytes file) noexcept { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

PeImage::PeImage(Bytes bytes) : file_(bytes, "file")
{
    if (!looksLikePe(bytes)) throw ReadError(ErrorKind::NotALibrary, "not a PE file (no \"MZ\" signature)");
    // The field at 0x3c holds the file position of the PE signature. A position beyond the end is
    // Malformed, while other bytes at a valid position make the file NotALibrary.
    const uint64_t peOffset = file_.sub(0, 64, "DOS header").u32(0x3c);
    if (file_.sub(peOffset, 4, "PE signature").u32(0) != kPeSignature)
        throw ReadError(ErrorKind::NotALibrary, "not a PE file (no \"PE\" signature at " + ByteView::hex(peOffset) + ")");

    const ByteView header = file_.sub(peOffset + 4, kFileHeaderSize, "PE file header");
    machine_ = header.u16(0);
    const uint16_t sectionCount = header.u16(2);
    const uint16_t optionalSize = header.u16(16);
    characteristics_ = header.u16(18);

    const uint64_t optionalOffset = peOffset + 4 + kFileHeaderSize;
    const ByteView optional = file_.sub(optionalOffset, optionalSize, "PE optional header");
    // The magic is read before the length is judged, because a PE32 optional header can be shorter
    // than 112 bytes and should be reported as unsupported, not as malformed.
    const uint16_t magic = optional.u16(0);
    if (magic == kMagicPe32) throw ReadError(ErrorKind::Unsupported, "32-bit PE (PE32) images are not supported");
    if (magic != kMagicPe32Plus) malformed("PE optional header: unknown magic " + ByteView::hex(magic));
    if (optionalSize < kOptionalHeaderFixedSize)
        malformed("PE optional header: " + std::to_string(optionalSize) + " bytes is too short for PE32+");
    const uint32_t directoryCount = optional.u32(108);
    // The subtraction relies on the length check above, without which it would wrap to a huge
    // number. The usual 240 bytes leave room for (240 - 112) / 8 = 16 directories.
    if (directoryCount > (optionalSize - kOptionalHeaderFixedSize) / 8)
        malformed("PE optional header: " + std::to_string(directoryCount) +
                  " data directories do not fit in its " + std::to_string(optionalSize) + " bytes");
    // The format defines sixteen directories; further ones must fit in the header but are not
    // kept.
    for (uint32_t i = 0; i < directoryCount && i < 16; ++i)
        directories_.push_back({optional.u32(kOptionalHeaderFixedSize + 8 * i),
                                optional.u32(kOptionalHeaderFixedSize + 8 * i + 4)});

    // The section table follows the optional header at its stated size, so the position must come
    // from optionalSize, not from the fixed 112 bytes.
    const ByteView table =
        file_.sub(optionalOffset + optionalSize, kSectionHeaderSize * sectionCount, "PE section table");
    sections_.reserve(sectionCount);
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const ByteView h = table.sub(kSectionHeaderSize * i, kSectionHeaderSize, "section header");
        PeSection s;
        // A name shorter than eight bytes is padded with zeros, and one of exactly eight has no
        // terminator, which is why cString would not do here.
        for (unsigned c = 0; c < 8 && h.u8(c) != 0; ++c) s.name += char(h.u8(c));
        s.virtualSize = h.u32(8);
        s.virtualAddress = h.u32(12);
        s.rawSize = h.u32(16);
        s.rawOffset = h.u32(20);
        s.characteristics = h.u32(36);
        // A section whose file data the file does not hold: the file is cut short.
        if (s.rawSize != 0) file_.sub(s.rawOffset, s.rawSize, "data of section \"" + s.name + "\"");
        sections_.push_back(std::move(s));
    }
}

const PeSection* PeImage::sectionOf(uint32_t rva) const noexcept
{
    for (const PeSection& s : sections_) {
        // Taking the larger size lets an address in a section's zero-filled tail still find its
        // section; whether bytes are stored there is for restOfSectionAt to decide.
        const uint64_t extent = std::max(s.virtualSize, s.rawSize);
        // The first comparison keeps the subtraction from wrapping. Where sections overlap, the
        // earlier one in the table wins.
        if (rva >= s.virtualAddress && rva - uint64_t(s.virtualAddress) < extent) return &s;
    }
    return nullptr;
}

// Serves structures whose length is not known beforehand, such as names and the resource tree: the
// view runs from rva to the end of the section's stored data.
ByteView PeImage::restOfSectionAt(uint32_t rva, const std::string& what) const
{
    const PeSection* s = sectionOf(rva);
    if (s == nullptr) malformed(what + ": RVA " + ByteView::hex(rva) + " lies in no section");
    // Only the part that is both mapped and stored in the file can be read.
    const uint64_t backed = s->virtualSize != 0 ? std::min(s->virtualSize, s->rawSize) : s->rawSize;
    // For a section at 0x1000 with virtual size 0x300 and raw size 0x200, RVA 0x1180 gives start
    // 0x180 and a view of 0x80 bytes, while 0x1250 lies in the section but has no data.
    const uint64_t start = rva - uint64_t(s->virtualAddress);
    if (start >= backed) malformed(what + ": RVA " + ByteView::hex(rva) + " has no data in the file");
    return file_.sub(s->rawOffset, backed, "section \"" + s->name + "\"").sub(start, backed - start, what);
}

// The whole range must lie in one section's stored data; it does not run on into the next section.
ByteView PeImage::atRva(uint32_t rva, uint64_t size, const std::string& what) const
{
    return restOfSectionAt(rva, what).sub(0, size, what);
}

PeImage::Directory PeImage::directory(unsigned index) const
{
    // An index the header does not supply yields a zero directory, so callers need only test for
    // zero and not for the number of directories.
    return index < directories_.size() ? directories_[index] : Directory{};
}

// Descends three levels, by type, by name and by language, each step giving the offset of the next
// table and the last one that of a data entry.
Bytes PeImage::findResource(const ResourceKey& type, const ResourceKey& name, uint16_t language) const
{
    const Directory dir = directory(kResourceDirectory);
    if (dir.rva == 0 || dir.size == 0) throw ReadError(ErrorKind::NoRegistration, "the image has no resources");
    // Offsets inside the directory count from its start and may reach to the
    // end of its section (names and data entries need not lie within the
    // directory's stated size).
    const ByteView root = restOfSectionAt(dir.rva, "resource directory");

    // Finds the entry for key in the directory table at offset; its data
    // field must point at a subdirectory on the first two levels and at a
    // data entry on the last. Fixed depth: a looping directory cannot loop us.
    std::vector<uint16_t> idsSeen;
    // The result is the data field without its flag bit, an offset from root. Each call refills
    // idsSeen, so after the language search it holds languages only.
    auto find = [&](uint64_t offset, const ResourceKey& key, bool wantDirectory,
                    const std::string& missing) -> uint32_t {
        const ByteView table = root.sub(offset, 16, "resource directory table");
        // Named and numbered entries have separate counts but share one array; the loop covers
        // both and tells them apart by the high bit. The 64-bit sum cannot overflow.
        const uint64_t named = table.u16(12);
        const uint64_t count = named + table.u16(14);
        const ByteView entries = root.sub(offset + 16, 8 * count, "resource directory entries");
        idsSeen.clear();
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t nameField = entries.u32(8 * i);
            const uint32_t dataField = entries.u32(8 * i + 4);
            bool match = false;
            if ((nameField & kResourceNamed) != 0) {
                // A name field of 0x80000120 points at offset 0x120, where a 16-bit character
                // count comes before the UTF-16 text: PIPL is stored as 4 and then eight bytes.
                // The comparison is exact, case included.
                const uint64_t at = nameField & ~kResourceNamed;
                const uint64_t length = root.u16(at);
                const ByteView chars = root.sub(at + 2, 2 * length, "resource name");
                if (const auto* text = std::get_if<std::u16string>(&key); text && text->size() == length) {
                    match = true;
                    for (uint64_t c = 0; c < length && match; ++c) match = chars.u16(2 * c) == (*text)[c];
                }
            } else {
                // Identifiers have 16 bits. Without this check the cast below would list 0x10409
                // as language 1033.
                if (nameField > 0xffff) malformed("resource directory: identifier " + ByteView::hex(nameField));
                idsSeen.push_back(uint16_t(nameField));
                const auto* id = std::get_if<uint16_t>(&key);
                match = id && *id == nameField;
            }
            // The first matching entry decides; a later duplicate is never looked at.
            if (!match) continue;
            if (((dataField & kResourceSubdirectory) != 0) != wantDirectory)
                malformed("resource directory: entry " + keyText(key) + " points at a " +
                          (wantDirectory ? "data entry" : "subdirectory") + " where a " +
                          (wantDirectory ? "subdirectory" : "data entry") + " belongs");
            return dataField & ~kResourceSubdirectory;
        }
        throw ReadError(ErrorKind::NoRegistration, missing);
    };

    const std::string what = "resource " + keyText(type) + " " + keyText(name);
    const uint32_t names = find(0, type, true, "no resource of type " + keyText(type));
    const uint32_t languages = find(names, name, true, "no " + what);
    uint32_t entry = 0;
    // Only a missing language is caught, to reword it with those that exist, as in "(only 1031,
    // 1036)". Structural errors pass through unchanged.
    try {
        entry = find(languages, language, false, "");
    } catch (const ReadError& e) {
        if (e.kind() != ErrorKind::NoRegistration) throw;
        std::string found;
        for (uint16_t id : idsSeen) found += (found.empty() ? "" : ", ") + std::to_string(id);
        throw ReadError(ErrorKind::NoRegistration, what + " has no language " + std::to_string(language) +
                                                       (found.empty() ? "" : " (only " + found + ")"));
    }
    // Unlike the offsets so far, the first field of a data entry is an RVA, so the data is looked
    // up afresh and may lie in another section.
    const ByteView data = root.sub(entry, 16, "resource data entry");
    // The result is a span over the file's own bytes, valid only as long as the buffer given to
    // the constructor.
    return atRva(data.u32(0), data.u32(4), "data of " + what).bytes();
}

std::vector<ExportedSymbol> PeImage::exports() const
{
    std::vector<ExportedSymbol> result;
    const Directory dir = directory(kExportDirectory);
    if (dir.rva == 0 || dir.size == 0) return result;
    const ByteView header = atRva(dir.rva, 40, "export directory");
    const uint32_t base = header.u32(16);
    // The counts are widened to 64 bits so that the table sizes computed from them cannot wrap.
    const uint64_t functionCount = header.u32(20);
    const uint64_t nameCount = header.u32(24);
    // An empty table may have an RVA of zero, which need not lie in any section, so the address is
    // resolved only when there are entries.
    const ByteView functions =
        functionCount == 0 ? ByteView({}, "export address table")
                           : atRva(header.u32(28), 4 * functionCount, "export address table");
    const ByteView names =
        nameCount == 0 ? ByteView({}, "export name table") : atRva(header.u32(32), 4 * nameCount, "export name table");
    const ByteView ordinals = nameCount == 0 ? ByteView({}, "export ordinal table")
                                             : atRva(header.u32(36), 2 * nameCount, "export ordinal table");

    auto kindOf = [&](uint32_t rva, const std::string& what) {
        // This test must come first: an address inside the export directory is that of a
        // forwarder's text, and the section's flags would class it as function or data.
        if (rva >= dir.rva && rva - uint64_t(dir.rva) < dir.size) return SymbolKind::Forwarder;
        const PeSection* s = sectionOf(rva);
        if (s == nullptr) malformed(what + " points at RVA " + ByteView::hex(rva) + ", in no section");
        return (s->characteristics & (kSectionCode | kSectionExecute)) != 0 ? SymbolKind::Function
                                                                             : SymbolKind::Data;
    };

    // Allocated only after atRva has found the whole address table in the file, which keeps a
    // forged count from asking for a huge vector.
    std::vector<bool> named(functionCount, false);
    for (uint64_t i = 0; i < nameCount; ++i) {
        const std::string name = restOfSectionAt(names.u32(4 * i), "export name").cString(0);
        // Name i pairs with ordinal entry i, which is an index into the address table without the
        // base: with base 5, an entry of 2 selects the third address and is reported as ordinal 7.
        const uint16_t index = ordinals.u16(2 * i);
        if (index >= functionCount)
            malformed("export \"" + name + "\": ordinal index " + std::to_string(index) + " beyond the " +
                      std::to_string(functionCount) + " exported addresses");
        // Several names may share an index; each is listed, and the mark keeps the pass below from
        // adding the address again.
        named[index] = true;
        result.push_back({name, kindOf(functions.u32(4 * index), "export \"" + name + "\""), base + index});
    }
    // The second pass adds exports that have an ordinal but no name. A zero address is a gap in
    // the numbering, not an export.
    for (uint64_t i = 0; i < functionCount; ++i) {
        const uint32_t rva = functions.u32(4 * i);
        if (named[i] || rva == 0) continue;
        const uint32_t ordinal = base + uint32_t(i);
        result.push_back({"", kindOf(rva, "export ordinal " + std::to_string(ordinal)), ordinal});
    }
    return result;
}

std::vector<std::string> PeImage::importedLibraries() const
{
    std::vector<std::string> result;
    const Directory dir = directory(kImportDirectory);
    if (dir.rva == 0 || dir.size == 0) return result;
    // The table ends with an all-zero descriptor, which must lie in the section.
    const ByteView table = restOfSectionAt(dir.rva, "import directory");
    // The loop has no count to go by; it ends at the terminator, or with an error once fewer than
    // 20 bytes are left.
    for (uint64_t offset = 0;; offset += 20) {
        if (!table.contains(offset, 20)) malformed("import directory: no terminating entry");
        const ByteView d = table.sub(offset, 20, "import descriptor");
        if (d.u32(0) == 0 && d.u32(4) == 0 && d.u32(8) == 0 && d.u32(12) == 0 && d.u32(16) == 0) break;
        // Offset 12 holds the RVA of the DLL's name. Since some other field is nonzero here, a
        // zero cannot be taken for the end of the table.
        if (d.u32(12) == 0) malformed("import descriptor " + std::to_string(offset / 20) + " has no DLL name");
        // File order and repeated names are kept. Delay-loaded DLLs have a directory of their own
        // and are not listed.
        result.push_back(restOfSectionAt(d.u32(12), "imported DLL name").cString(0));
    }
    return result;
}

}  // namespace vthost::reader
