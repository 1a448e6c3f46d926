/*
 * Builds small PE32+ and ELF64 libraries in memory from a recipe and returns the bytes together
 * with the offsets of their structures. Both builders grow a Body: they reserve zeroed space, keep
 * its offset, and fill in fields once the values they refer to are known. Offsets are used
 * throughout because growing the buffer may move it. The PE builder finishes the .rdata content
 * first and then writes headers around it, as these need its size and directory addresses. The ELF
 * builder works in the file buffer itself, holding 64 bytes at the front for a header it writes
 * last.
 */
#include "SyntheticImages.h"

namespace vthost::testing {

namespace {

// A growing section body with aligned reservations and zero-terminated texts.
class Body {
public:
    // Pads to the alignment, appends n zero bytes and returns where they start. With 13 bytes
    // present, reserve(8) pads to 16, returns 16 and leaves 24. Fields never written stay zero,
    // which the builders use for terminators and absent values.
    std::size_t reserve(std::size_t n, std::size_t align = 4)
    {
        while (bytes.size() % align != 0) bytes.push_back(0);
        const std::size_t at = bytes.size();
        bytes.resize(at + n, 0);
        return at;
    }
    // Adds no alignment, so a reservation after a text may insert padding. An empty string still
    // takes one byte, its terminator.
    std::size_t text(const std::string& s)
    {
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return at;
    }
    Buffer bytes;
};

// Rounds up to a multiple of a: alignUp(0x123, 16) is 0x130, and exact multiples, 0 included, stay
// as they are.
std::size_t alignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

}  // namespace

SyntheticPe buildPe(const PeRecipe& recipe)
{
    constexpr uint32_t kTextRva = 0x1000, kRdataRva = 0x2000;
    constexpr std::size_t kTextFile = 0x200, kTextSize = 0x200, kRdataFile = 0x400;
    PeLayout L;
    L.textRva = kTextRva;
    L.rdataRva = kRdataRva;
    L.text = kTextFile;
    L.rdata = kRdataFile;
    Body rd;
    // Turns an offset in the section body into the address a loaded image would use: offset 8
    // becomes 0x2008. The layout adds kRdataFile instead, since it records file offsets.
    auto rva = [&](std::size_t offset) { return uint32_t(kRdataRva + offset); };
    // Address and size of the export, import and resource directories, in that order. A row left
    // at zero marks a directory the recipe does not ask for.
    uint32_t dirs[3][2] = {};

    // What data exports point at. It lies in .rdata, not in the code section, and before the
    // export directory: an address inside that directory would read as a forward.
    const std::size_t dataObject = rd.reserve(8);
    const std::size_t nameCount = recipe.exports.size();
    const std::size_t functionCount = nameCount + recipe.ordinalOnlyExports;
    if (functionCount != 0) {
        const std::size_t dir = rd.reserve(40);
        const std::size_t addresses = rd.reserve(4 * functionCount);
        const std::size_t names = rd.reserve(4 * nameCount);
        const std::size_t ordinals = rd.reserve(2 * nameCount);
        const std::size_t dllName = rd.text("Fixture.vtx");
        std::vector<std::size_t> nameTexts, forwards;
        for (const auto& e : recipe.exports) nameTexts.push_back(rd.text(e.name));
        for (const auto& e : recipe.exports)
            forwards.push_back(e.target == PeExport::Target::Forward ? rd.text("OTHER.Function") : 0);
        put32(rd.bytes, dir + 12, rva(dllName));
        put32(rd.bytes, dir + 16, 1);  // ordinal base
        put32(rd.bytes, dir + 20, uint32_t(functionCount));
        put32(rd.bytes, dir + 24, uint32_t(nameCount));
        put32(rd.bytes, dir + 28, rva(addresses));
        put32(rd.bytes, dir + 32, rva(names));
        put32(rd.bytes, dir + 36, rva(ordinals));
        for (std::size_t i = 0; i < functionCount; ++i) {
            // Code exports are 16 bytes apart, so 32 of them fit into .text. Exports without a
            // name come after the named ones and keep this target.
            uint32_t target = kTextRva + uint32_t(16 * i);
            if (i < nameCount && recipe.exports[i].target == PeExport::Target::Data) target = rva(dataObject);
            if (i < nameCount && recipe.exports[i].target == PeExport::Target::Forward) target = rva(forwards[i]);
            put32(rd.bytes, addresses + 4 * i, target);
        }
        for (std::size_t i = 0; i < nameCount; ++i) {
            put32(rd.bytes, names + 4 * i, rva(nameTexts[i]));
            // The ordinal table holds an index into the address table, without the ordinal base of
            // 1 added.
            put16(rd.bytes, ordinals + 2 * i, uint16_t(i));
        }
        dirs[0][0] = rva(dir);
        // The size is taken after the names and forward texts were appended, so they count as part
        // of the directory. PE recognizes a forward by its address falling inside this range; a
        // smaller size would turn forwards into ordinary exports.
        dirs[0][1] = uint32_t(rd.bytes.size() - dir);
        L.exportDirectory = kRdataFile + dir;
        L.exportAddresses = kRdataFile + addresses;
        L.exportNames = kRdataFile + names;
        L.exportOrdinals = kRdataFile + ordinals;
        if (nameCount != 0) L.exportNameTexts = kRdataFile + nameTexts[0];
    }

    if (recipe.withResources) {
        // Reserving nothing only aligns, so root equals the type table's offset. Offsets within
        // the resource tree count from here, not from the start of the section.
        const std::size_t root = rd.reserve(0);
        // Each table is a 16-byte header and a single 8-byte entry, because the tree has one type,
        // one name and one language.
        const std::size_t typeTable = rd.reserve(24);
        const std::size_t nameTable = rd.reserve(24);
        const std::size_t languageTable = rd.reserve(24);
        const std::size_t dataEntry = rd.reserve(16);
        // A resource name is a 16-bit length followed by that many UTF-16 units, with no
        // terminator.
        const std::size_t typeName = rd.reserve(2 + 2 * recipe.resourceType.size(), 2);
        const std::size_t data = rd.reserve(recipe.resource.size());
        std::copy(recipe.resource.begin(), recipe.resource.end(), rd.bytes.begin() + std::ptrdiff_t(data));
        put16(rd.bytes, typeName, uint16_t(recipe.resourceType.size()));
        for (std::size_t i = 0; i < recipe.resourceType.size(); ++i)
            put16(rd.bytes, typeName + 2 + 2 * i, uint16_t(recipe.resourceType[i]));
        put16(rd.bytes, typeTable + 12, 1);  // one named entry
        // In an entry's first field the high bit means the rest is the offset of a name; in its
        // second field it means the offset of another table. The language entry below leaves it
        // clear in the second field, which makes its target a data entry.
        put32(rd.bytes, typeTable + 16, 0x80000000u | uint32_t(typeName - root));
        put32(rd.bytes, typeTable + 20, 0x80000000u | uint32_t(nameTable - root));
        put16(rd.bytes, nameTable + 14, 1);  // one numbered entry
        put32(rd.bytes, nameTable + 16, recipe.resourceId);
        put32(rd.bytes, nameTable + 20, 0x80000000u | uint32_t(languageTable - root));
        put16(rd.bytes, languageTable + 14, 1);
        put32(rd.bytes, languageTable + 16, recipe.resourceLanguage);
        put32(rd.bytes, languageTable + 20, uint32_t(dataEntry - root));
        // Unlike the offsets in the tables, this is an address in the image.
        put32(rd.bytes, dataEntry, rva(data));
        put32(rd.bytes, dataEntry + 4, uint32_t(recipe.resource.size()));
        dirs[2][0] = rva(root);
        dirs[2][1] = uint32_t(rd.bytes.size() - root);
        L.resourceRoot = kRdataFile + root;
        L.typeTable = kRdataFile + typeTable;
        L.nameTable = kRdataFile + nameTable;
        L.languageTable = kRdataFile + languageTable;
        L.dataEntry = kRdataFile + dataEntry;
        L.typeName = kRdataFile + typeName;
        L.resourceData = kRdataFile + data;
    }

    // Names first, the descriptors last: the table is the section's end.
    if (!recipe.imports.empty()) {
        std::vector<std::size_t> names;
        for (const auto& name : recipe.imports) names.push_back(rd.text(name));
        // One descriptor more than there are imports: the last stays zero and ends the list.
        const std::size_t descriptors = rd.reserve(20 * (recipe.imports.size() + 1));
        for (std::size_t i = 0; i < recipe.imports.size(); ++i) {
            put32(rd.bytes, descriptors + 20 * i + 12, rva(names[i]));
            // No thunk array is built; the field points at the descriptors themselves merely to be
            // nonzero.
            put32(rd.bytes, descriptors + 20 * i + 16, rva(descriptors));  // first thunk
        }
        dirs[1][0] = rva(descriptors);
        dirs[1][1] = uint32_t(20 * (recipe.imports.size() + 1));
        L.importDescriptors = kRdataFile + descriptors;
        L.importNameTexts = kRdataFile + names[0];
    }

    // Raw data is padded to 16 bytes, while the virtual size and rdataEnd keep the unpadded
    // length. Content of 0x123 bytes takes 0x130 in the file.
    const std::size_t rawSize = alignUp(rd.bytes.size(), 16);
    Buffer b(kRdataFile + rawSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The DOS header's field at 0x3c leads to the PE signature. From there the file header is at
    // 0x44, the optional header at 0x58 and the section table at 0x148; its two entries end at
    // 0x198, before .text at 0x200.
    put32(b, 0x3c, 0x40);
    L.peSignature = 0x40;
    b[0x40] = 'P';
    b[0x41] = 'E';
    L.fileHeader = 0x44;
    put16(b, L.fileHeader + 0, 0x8664);
    put16(b, L.fileHeader + 2, 2);      // sections
    // 240 is 112 bytes of fixed fields plus 16 directories of 8 bytes, so it must change together
    // with the directory count below.
    put16(b, L.fileHeader + 16, 240);   // optional header size
    put16(b, L.fileHeader + 18, 0x2022);  // DLL, executable, large addresses
    L.optionalHeader = L.fileHeader + 20;
    put16(b, L.optionalHeader + 0, 0x20b);
    put64(b, L.optionalHeader + 24, 0x180000000ull);  // image base
    put32(b, L.optionalHeader + 32, 0x1000);          // section alignment
    put32(b, L.optionalHeader + 36, 0x200);           // file alignment
    // The image ends at the next 0x1000 boundary after .rdata: content of 0x123 bytes gives
    // 0x3000.
    put32(b, L.optionalHeader + 56, uint32_t(kRdataRva + alignUp(rd.bytes.size(), 0x1000)));
    put32(b, L.optionalHeader + 60, 0x200);  // headers
    put32(b, L.optionalHeader + 108, 16);    // data directories
    for (unsigned i = 0; i < 3; ++i) {
        put32(b, L.directory(i), dirs[i][0]);
        put32(b, L.directory(i) + 4, dirs[i][1]);
    }
    L.sectionTable = L.optionalHeader + 240;
    auto section = [&](unsigned i, const char* name, uint32_t vsize, uint32_t va, uint32_t raw, uint32_t ptr,
                       uint32_t flags) {
        const std::size_t h = L.sectionHeader(i);
        // Copies the name without its terminator into the 8-byte field; the rest is already zero.
        // A longer name would run into the size field.
        for (unsigned c = 0; name[c] != 0; ++c) b[h + c] = uint8_t(name[c]);
        put32(b, h + 8, vsize);
        put32(b, h + 12, va);
        put32(b, h + 16, raw);
        put32(b, h + 20, ptr);
        put32(b, h + 36, flags);
    };
    section(0, ".text", kTextSize, kTextRva, kTextSize, kTextFile, 0x60000020);
    section(1, ".rdata", uint32_t(rd.bytes.size()), kRdataRva, uint32_t(rawSize), kRdataFile, 0x40000040);
    std::fill(b.begin() + kTextFile, b.begin() + kTextFile + kTextSize, 0xC3);
    std::copy(rd.bytes.begin(), rd.bytes.end(), b.begin() + kRdataFile);
    L.rdataEnd = kRdataFile + rd.bytes.size();
    // Taken before the buffer is moved into the result.
    L.end = b.size();
    return {std::move(b), L};
}

SyntheticElf buildElf(const ElfRecipe& recipe)
{
    ElfLayout L;
    Body f;
    // Room for the file header. As the body starts with it, every offset reserve returns is
    // already a file offset.
    f.reserve(64);

    Body strings;
    // Offset 0 must be the empty text, since a zero name offset means no name. All texts are
    // collected before .dynstr is reserved, because its size is fixed from then on.
    strings.text("");
    std::vector<std::size_t> symbolNames, neededNames;
    for (const auto& s : recipe.symbols) symbolNames.push_back(strings.text(s.name));
    for (const auto& n : recipe.needed) neededNames.push_back(strings.text(n));

    L.dynsym = f.reserve(24 * (recipe.symbols.size() + 1), 8);
    for (std::size_t i = 0; i < recipe.symbols.size(); ++i) {
        const ElfSymbol& s = recipe.symbols[i];
        // Recipe symbol i becomes table entry i + 1; entry 0 stays zero as the null symbol.
        const std::size_t at = L.symbol(unsigned(i + 1));
        put32(f.bytes, at, uint32_t(symbolNames[i]));
        // Binding goes in the upper four bits and type in the lower: a global function, 1 and 2,
        // gives 0x12.
        f.bytes[at + 4] = uint8_t(s.bind << 4 | s.type);
        f.bytes[at + 5] = s.visibility;
        // Section index 0 means undefined, which is what makes a symbol an import.
        put16(f.bytes, at + 6, s.defined ? uint16_t(ElfText) : 0);
        put64(f.bytes, at + 8, s.defined ? 0x1000 + 16 * i : 0);
        put64(f.bytes, at + 16, 16);
    }
    L.dynstr = f.reserve(strings.bytes.size(), 1);
    std::copy(strings.bytes.begin(), strings.bytes.end(), f.bytes.begin() + std::ptrdiff_t(L.dynstr));
    // The additional entry stays zero and so ends the dynamic list.
    L.dynamic = f.reserve(16 * (recipe.needed.size() + 1), 8);
    for (std::size_t i = 0; i < recipe.needed.size(); ++i) {
        put64(f.bytes, L.dynamic + 16 * i, 1);  // DT_NEEDED
        put64(f.bytes, L.dynamic + 16 * i + 8, neededNames[i]);
    }
    L.text = f.reserve(64, 16);
    // Filling to the end of the buffer covers just .text, because nothing has been reserved after
    // it yet.
    std::fill(f.bytes.begin() + std::ptrdiff_t(L.text), f.bytes.end(), 0xC3);

    Body names;
    names.text("");
    // The registration's section name is stored even when the section is left out, so this table
    // has the same contents for every recipe.
    const std::size_t nDynsym = names.text(".dynsym"), nDynstr = names.text(".dynstr"),
                      nDynamic = names.text(".dynamic"), nText = names.text(".text"),
                      nShstrtab = names.text(".shstrtab"), nRegistration = names.text(".vt_pipl");
    L.shstrtab = f.reserve(names.bytes.size(), 1);
    L.shstrtabSize = names.bytes.size();
    std::copy(names.bytes.begin(), names.bytes.end(), f.bytes.begin() + std::ptrdiff_t(L.shstrtab));
    if (recipe.registration) {
        L.registration = f.reserve(recipe.registration->size(), 4);
        std::copy(recipe.registration->begin(), recipe.registration->end(),
                  f.bytes.begin() + std::ptrdiff_t(L.registration));
    }

    // The count includes the null section, whose header is never written. The registration comes
    // last in the index order, so leaving it out shifts no other index.
    L.sectionCount = recipe.registration ? 7 : 6;
    L.sectionTable = f.reserve(64 * L.sectionCount, 8);
    auto section = [&](unsigned i, std::size_t name, uint32_t type, uint64_t flags, std::size_t offset,
                       std::size_t size, uint32_t link, uint64_t entrySize) {
        const std::size_t h = L.sectionHeader(i);
        put32(f.bytes, h, uint32_t(name));
        put32(f.bytes, h + 4, type);
        put64(f.bytes, h + 8, flags);
        put64(f.bytes, h + 24, offset);
        put64(f.bytes, h + 32, size);
        put32(f.bytes, h + 40, link);
        put64(f.bytes, h + 48, 8);
        put64(f.bytes, h + 56, entrySize);
    };
    // The link of .dynsym and .dynamic is the index of the string table their name offsets refer
    // to.
    section(ElfDynsym, nDynsym, 11, 2, L.dynsym, 24 * (recipe.symbols.size() + 1), ElfDynstr, 24);
    section(ElfDynstr, nDynstr, 3, 2, L.dynstr, strings.bytes.size(), 0, 0);
    section(ElfDynamic, nDynamic, 6, 3, L.dynamic, 16 * (recipe.needed.size() + 1), ElfDynstr, 16);
    section(ElfText, nText, 1, 6, L.text, 64, 0, 0);
    section(ElfShstrtab, nShstrtab, 3, 0, L.shstrtab, names.bytes.size(), 0, 0);
    if (recipe.registration)
        section(ElfRegistration, nRegistration, 1, 2, L.registration, recipe.registration->size(), 0, 0);

    Buffer& b = f.bytes;
    b[0] = 0x7f;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = 2;  // 64-bit
    b[5] = 1;  // little-endian
    b[6] = 1;  // version
    put16(b, 16, recipe.type);
    put16(b, 18, 62);  // x86-64
    put32(b, 20, 1);
    put64(b, 40, L.sectionTable);
    put16(b, 52, 64);
    // The size of a program header entry is given, but their count at offset 56 stays zero: the
    // image describes itself through sections only.
    put16(b, 54, 56);
    put16(b, 58, 64);
    put16(b, 60, uint16_t(L.sectionCount));
    put16(b, 62, ElfShstrtab);
    L.end = b.size();
    return {std::move(f.bytes), L};
}

}  // namespace vthost::testing
