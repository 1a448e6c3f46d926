// The PE reader on small images built byte by byte: what it finds in a
// sound image, and that every cut or damaged structure is a ReadError.
#include <gtest/gtest.h>

#include <functional>

#include "ExpectedResource.h"
#include "ReaderChecks.h"
#include "SyntheticImages.h"
#include "vthost/reader/LibraryFile.h"
#include "vthost/reader/PeImage.h"

namespace vthost::testing {
namespace {

using reader::ErrorKind;
using reader::ExportedSymbol;
using reader::PeImage;
using reader::SymbolKind;

// Sets only the resource bytes; exports, imports and the resource's type, id and language stay at
// the recipe's defaults. The lookup and export tests change one of those at a time, so their
// results depend on the defaults describing a complete plug-in.
PeRecipe pluginRecipe()
{
    PeRecipe recipe;
    recipe.resource = expectedResource();
    return recipe;
}

TEST(PeImage, ReadsResourceExportsAndImports)
{
    PeRecipe recipe = pluginRecipe();
    recipe.imports = {"KERNEL32.dll", "msvcrt.dll"};
    const SyntheticPe pe = buildPe(recipe);
    const reader::LibraryContents lib = reader::readLibrary(pe.bytes);
    EXPECT_EQ(lib.format, reader::LibraryFormat::Pe);
    EXPECT_EQ(lib.machine, PeImage::kMachineAmd64);
    // Without the wrapper, a fatal failure in the helper would return here and the test would go
    // on with a library already known to be wrong.
    ASSERT_NO_FATAL_FAILURE(expectPluginLibrary(lib));
    EXPECT_EQ(lib.imports, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
}

// Three named exports and one with only an ordinal give four entries. The last has an empty name
// and still counts as a function, because the kind comes from where its address points and not
// from a name. A forwarder is a kind of its own, since it refers to another library's symbol.
TEST(PeImage, TellsExportKindsAndOrdinals)
{
    PeRecipe recipe = pluginRecipe();
    recipe.exports = {{"Code"}, {"Table", PeExport::Target::Data}, {"Elsewhere", PeExport::Target::Forward}};
    recipe.ordinalOnlyExports = 1;
    const std::vector<ExportedSymbol> exports = PeImage(buildPe(recipe).bytes).exports();
    // Stops the test before the loop below indexes four entries that may not be there.
    ASSERT_EQ(exports.size(), 4u);
    const std::pair<const char*, SymbolKind> expected[] = {
        {"Code", SymbolKind::Function}, {"Table", SymbolKind::Data}, {"Elsewhere", SymbolKind::Forwarder},
        {"", SymbolKind::Function}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(exports[i].name, expected[i].first);
        EXPECT_EQ(exports[i].kind, expected[i].second) << i;
        // Ordinals are the index in the address table plus the base, so the entry without a name,
        // at index 3, has ordinal 4.
        EXPECT_EQ(exports[i].ordinal, i + 1);  // base 1
    }
    EXPECT_FALSE(reader::exportsExactlyEntryPoints(exports));
    // Both names are reported, in this order; the comparison is with a vector, so the order is
    // part of what is checked.
    EXPECT_EQ(reader::missingEntryPoints(exports),
              (std::vector<std::string>{"FilterMain", "PluginDataEntryFunction"}));
}

// A library may have no exports or imports, so an absent table gives an empty list. An absent
// resource, by contrast, is an error, as the next test shows.
TEST(PeImage, NoExportsAndNoImportsAreEmptyLists)
{
    PeRecipe recipe = pluginRecipe();
    // Cleared explicitly, because the recipe's defaults may fill both lists.
    recipe.exports.clear();
    recipe.imports.clear();
    const PeImage image(buildPe(recipe).bytes);
    EXPECT_TRUE(image.exports().empty());
    EXPECT_TRUE(image.importedLibraries().empty());
}

// Unlike DamageCase, a row here changes the recipe before the image is built. The image stays well
// formed and merely lacks the wanted resource, which is why the expected kind is NoRegistration
// and not Malformed.
struct LookupCase {
    const char* name;
    std::function<void(PeRecipe&)> change;
    const char* message;
};

// The lookup goes down the resource tree from type to id to language, and the message must name
// the level where it stopped. For a wrong language it must also list the languages that are there.
TEST(PeImage, MissingResourceNamesTheMissingLevel)
{
    // The two type rows catch different mistakes in comparing names: PIPX has the right length but
    // another last letter, while PIP is a prefix of PIPL and would match if only the shorter
    // length were compared.
    const LookupCase cases[] = {
        {"no resources", [](PeRecipe& s) { s.withResources = false; }, "the image has no resources"},
        {"other type", [](PeRecipe& s) { s.resourceType = u"PIPX"; }, "no resource of type \"PIPL\""},
        {"type name of other length", [](PeRecipe& s) { s.resourceType = u"PIP"; }, "no resource of type \"PIPL\""},
        {"other id", [](PeRecipe& s) { s.resourceId = 16001; }, "no resource \"PIPL\" 16000"},
        {"other language", [](PeRecipe& s) { s.resourceLanguage = 1031; },
         "resource \"PIPL\" 16000 has no language 1033 (only 1031)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeRecipe recipe = pluginRecipe();
        c.change(recipe);
        expectReadError([&] { reader::readLibrary(buildPe(recipe).bytes); }, ErrorKind::NoRegistration, c.message);
    }
}

// Every byte up to the end of the built image has to matter to readLibrary; an unread tail would
// let a short cut succeed and fail this test.
TEST(PeImage, EveryCutImageIsAnError)
{
    expectEveryCutFails(buildPe(pluginRecipe()).bytes, [](const Buffer& cut) { reader::readLibrary(cut); });
}

// What a case reads: the whole library, or only one table (damage to a
// table may clobber what lies after it).
enum class Read { Library, Exports, Imports };

// The damage function edits the finished bytes in place and finds its target through the layout,
// so the rows need no fixed file offsets beyond those within a structure. Kind and message
// together tell which check fired, not just that one did.
struct DamageCase {
    const char* name;
    std::function<void(Buffer&, const PeLayout&)> damage;
    ErrorKind kind;
    const char* message;
    // The default lets a row leave out its last value; only damage that spoils more than its own
    // table has to name a narrower read.
    Read read = Read::Library;
};

TEST(PeImage, DamagedStructuresAreErrors)
{
    // Several values aim at arithmetic or masking mistakes. 0x40000000 names of 4 bytes each make
    // 2^32, which is 0 in 32 bits. Identifier 0x00013e80 is 65536 + 16000, so cutting it to 16
    // bits would give the wanted id 16000. In a resource table the first entry starts at 16 and
    // its target at 20, so byte 23 is the target's top byte: its high bit marks a subdirectory,
    // and clearing or setting it turns one kind of target into the other.
    const DamageCase cases[] = {
        {"PE header offset beyond the file", [](Buffer& b, const PeLayout&) { put32(b, 0x3c, 0xfffffff0u); },
         ErrorKind::Malformed, "PE signature"},
        {"no PE signature", [](Buffer& b, const PeLayout& l) { b[l.peSignature] = 'X'; },
         ErrorKind::NotALibrary, "no \"PE\" signature"},
        {"32-bit image", [](Buffer& b, const PeLayout& l) { put16(b, l.optionalHeader, 0x10b); },
         ErrorKind::Unsupported, "PE32"},
        {"unknown optional magic", [](Buffer& b, const PeLayout& l) { put16(b, l.optionalHeader, 0x1234); },
         ErrorKind::Malformed, "unknown magic"},
        {"optional header too short", [](Buffer& b, const PeLayout& l) { put16(b, l.fileHeader + 16, 64); },
         ErrorKind::Malformed, "too short"},
        {"optional header beyond the file", [](Buffer& b, const PeLayout& l) { put16(b, l.fileHeader + 16, 0xffff); },
         ErrorKind::Malformed, "PE optional header"},
        {"huge directory count", [](Buffer& b, const PeLayout& l) { put32(b, l.optionalHeader + 108, 0xffffffffu); },
         ErrorKind::Malformed, "data directories do not fit"},
        {"huge section count", [](Buffer& b, const PeLayout& l) { put16(b, l.fileHeader + 2, 0xffff); },
         ErrorKind::Malformed, "PE section table"},
        {"section data beyond the file",
         [](Buffer& b, const PeLayout& l) { put32(b, l.sectionHeader(1) + 20, 0xfffff000u); },
         ErrorKind::Malformed, "data of section \".rdata\""},
        {"huge section size", [](Buffer& b, const PeLayout& l) { put32(b, l.sectionHeader(1) + 16, 0xffffffffu); },
         ErrorKind::Malformed, "data of section \".rdata\""},
        {"resource directory in no section", [](Buffer& b, const PeLayout& l) { put32(b, l.directory(2), 0x9000); },
         ErrorKind::Malformed, "lies in no section"},
        {"huge resource entry count", [](Buffer& b, const PeLayout& l) { put16(b, l.typeTable + 12, 0xffff); },
         ErrorKind::Malformed, "resource directory entries"},
        {"type name beyond the section",
         [](Buffer& b, const PeLayout& l) { put32(b, l.typeTable + 16, 0x80000000u | 0x7ffffff0u); },
         ErrorKind::Malformed, "resource directory"},
        {"huge type name length", [](Buffer& b, const PeLayout& l) { put16(b, l.typeName, 0xffff); },
         ErrorKind::Malformed, "resource name"},
        {"type pointing at a data entry",
         [](Buffer& b, const PeLayout& l) { b[l.typeTable + 23] &= 0x7f; },
         ErrorKind::Malformed, "points at a data entry where a subdirectory belongs"},
        {"language pointing at a subdirectory",
         [](Buffer& b, const PeLayout& l) { b[l.languageTable + 23] |= 0x80; },
         ErrorKind::Malformed, "points at a subdirectory where a data entry belongs"},
        {"subdirectory beyond the section",
         [](Buffer& b, const PeLayout& l) { put32(b, l.nameTable + 20, 0x80000000u | 0x00fffff0u); },
         ErrorKind::Malformed, "resource directory table"},
        {"identifier above 16 bits", [](Buffer& b, const PeLayout& l) { put32(b, l.nameTable + 16, 0x00013e80u); },
         ErrorKind::Malformed, "identifier"},
        {"data entry beyond the section",
         [](Buffer& b, const PeLayout& l) { put32(b, l.languageTable + 20, 0x00fffff0u); },
         ErrorKind::Malformed, "resource data entry"},
        {"resource data in no section", [](Buffer& b, const PeLayout& l) { put32(b, l.dataEntry, 0x00800000u); },
         ErrorKind::Malformed, "lies in no section"},
        {"huge resource data size", [](Buffer& b, const PeLayout& l) { put32(b, l.dataEntry + 4, 0xffffffffu); },
         ErrorKind::Malformed, "data of resource"},
        {"huge export name count",
         [](Buffer& b, const PeLayout& l) { put32(b, l.exportDirectory + 24, 0x40000000u); },
         ErrorKind::Malformed, "export name table"},
        {"huge export address count",
         [](Buffer& b, const PeLayout& l) { put32(b, l.exportDirectory + 20, 0xffffffffu); },
         ErrorKind::Malformed, "export address table"},
        {"export name in no section", [](Buffer& b, const PeLayout& l) { put32(b, l.exportNames, 0x00700000u); },
         ErrorKind::Malformed, "export name"},
        {"ordinal beyond the addresses", [](Buffer& b, const PeLayout& l) { put16(b, l.exportOrdinals, 7); },
         ErrorKind::Malformed, "ordinal index 7"},
        {"export address in no section", [](Buffer& b, const PeLayout& l) { put32(b, l.exportAddresses, 0x00600000u); },
         ErrorKind::Malformed, "in no section"},
        {"export name without its zero",
         [](Buffer& b, const PeLayout& l) {
             // Fills to the end of the file, not just of the names, so that no later zero byte can
             // end the string. This also overwrites whatever follows the names, hence the read of
             // the exports alone.
             std::fill(b.begin() + std::ptrdiff_t(l.exportNameTexts), b.end(), uint8_t('A'));
         },
         ErrorKind::Malformed, "no terminating zero", Read::Exports},
        {"import table without its end",
         [](Buffer& b, const PeLayout& l) {
             // Copies of the first descriptor up to the section's end: no all-zero entry.
             for (std::size_t at = l.importDescriptors + 20; at < l.rdataEnd; ++at)
                 b[at] = b[l.importDescriptors + (at - l.importDescriptors) % 20];
         },
         ErrorKind::Malformed, "import directory: no terminating entry", Read::Imports},
        {"import without a DLL name", [](Buffer& b, const PeLayout& l) { put32(b, l.importDescriptors + 12, 0); },
         ErrorKind::Malformed, "has no DLL name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each row, because the damage is written into its bytes and would
        // otherwise add up.
        SyntheticPe pe = buildPe(pluginRecipe());
        c.damage(pe.bytes, pe.layout);
        // A row has one Read value, so exactly one of these branches runs. The last two still
        // construct a PeImage, but then ask for a single table, so damage elsewhere cannot raise a
        // different error first.
        const auto read = [&] {
            if (c.read == Read::Library) reader::readLibrary(pe.bytes);
            if (c.read == Read::Exports) PeImage(pe.bytes).exports();
            if (c.read == Read::Imports) PeImage(pe.bytes).importedLibraries();
        };
        expectReadError(read, c.kind, c.message);
    }
}

}  // namespace
}  // namespace vthost::testing
