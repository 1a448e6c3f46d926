// The ELF reader on small images built byte by byte: which symbols count
// as exports, the registration section, and that every cut or damaged
// structure is a ReadError.
#include <gtest/gtest.h>

#include <functional>

#include "ExpectedResource.h"
#include "ReaderChecks.h"
#include "SyntheticImages.h"
#include "vthost/reader/ElfImage.h"
#include "vthost/reader/LibraryFile.h"

namespace vthost::testing {
namespace {

using reader::ElfImage;
using reader::ErrorKind;
using reader::SymbolKind;

// The sound starting point of these tests: the recipe's default symbols plus the handwritten
// registration resource. It is returned by value, so each test changes its own copy and a failure
// points to that one change.
ElfRecipe pluginRecipe()
{
    ElfRecipe recipe;
    recipe.registration = expectedResource();
    return recipe;
}

TEST(ElfImage, ReadsSectionExportsAndNeededLibraries)
{
    ElfRecipe recipe = pluginRecipe();
    recipe.needed = {"libc.so.6", "libm.so.6"};
    const reader::LibraryContents lib = reader::readLibrary(buildElf(recipe).bytes);
    EXPECT_EQ(lib.format, reader::LibraryFormat::Elf);
    EXPECT_EQ(lib.machine, ElfImage::kMachineX86_64);
    // A fatal failure inside the helper returns only from the helper; this wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(expectPluginLibrary(lib));
    EXPECT_EQ(lib.imports, (std::vector<std::string>{"libc.so.6", "libm.so.6"}));
}

TEST(ElfImage, ExportsOnlyWhatOtherModulesCanBindTo)
{
    ElfRecipe recipe = pluginRecipe();
    // After the name come binding, type, visibility and whether the symbol is defined, with the
    // numbers of the ELF symbol table. A name alone gives a defined global function. The first
    // seven can be bound from outside; the last six each have one reason to be left out: hidden,
    // internal, local, undefined, or of section or file type.
    recipe.symbols = {
        {"Exported"},
        {"WeakOne", 2, 2},
        {"UniqueOne", 10, 2},
        {"Protected", 1, 2, 3},
        {"Table", 1, 1},
        {"ThreadLocal", 1, 6},
        {"Untyped", 1, 0},
        {"Hidden", 1, 2, 2},
        {"Internal", 1, 2, 1},
        {"LocalOne", 0, 2},
        {"Imported", 1, 2, 0, false},
        {"SectionSymbol", 1, 3},
        {"FileSymbol", 1, 4},
    };
    const auto exports = ElfImage(buildElf(recipe).bytes).exports();
    const std::pair<const char*, SymbolKind> expected[] = {
        {"Exported", SymbolKind::Function}, {"WeakOne", SymbolKind::Function}, {"UniqueOne", SymbolKind::Function},
        {"Protected", SymbolKind::Function}, {"Table", SymbolKind::Data},       {"ThreadLocal", SymbolKind::Data},
        {"Untyped", SymbolKind::Other}};
    // This has to be an ASSERT, because the loop below indexes the expected table with positions
    // taken from exports. The comparison also fixes the order, which is that of the symbol table.
    ASSERT_EQ(exports.size(), std::size(expected));
    for (std::size_t i = 0; i < exports.size(); ++i) {
        EXPECT_EQ(exports[i].name, expected[i].first);
        EXPECT_EQ(exports[i].kind, expected[i].second) << exports[i].name;
    }
}

TEST(ElfImage, ExtraOrDataExportsAreNotExactlyTheEntryPoints)
{
    ElfRecipe extra = pluginRecipe();
    // Helper is added to the default symbols, so both entry points are still there and only the
    // surplus export makes the check fail.
    extra.symbols.push_back({"Helper"});
    EXPECT_FALSE(reader::exportsExactlyEntryPoints(ElfImage(buildElf(extra).bytes).exports()));

    ElfRecipe data = pluginRecipe();
    // FilterMain is exported here as data, type 1. Its name is present, so nothing counts as
    // missing, but the exact check also wants a function.
    data.symbols = {{"FilterMain", 1, 1}, {"PluginDataEntryFunction"}};
    const auto exports = ElfImage(buildElf(data).bytes).exports();
    EXPECT_TRUE(reader::missingEntryPoints(exports).empty());
    EXPECT_FALSE(reader::exportsExactlyEntryPoints(exports));

    ElfRecipe missing = pluginRecipe();
    // The last field marks PluginDataEntryFunction as undefined: the library asks for the symbol
    // and does not provide it, so it counts as missing.
    missing.symbols = {{"FilterMain"}, {"PluginDataEntryFunction", 1, 2, 0, false}};
    EXPECT_EQ(reader::missingEntryPoints(ElfImage(buildElf(missing).bytes).exports()),
              std::vector<std::string>{"PluginDataEntryFunction"});
}

TEST(ElfImage, WithoutTheSectionThereIsNoRegistration)
{
    // A recipe without a registration is otherwise a readable image, hence an error kind of its
    // own and not Malformed.
    expectReadError([] { reader::readLibrary(buildElf(ElfRecipe{}).bytes); }, ErrorKind::NoRegistration,
                    "no section \".vt_pipl\"");
}

TEST(ElfImage, EveryCutImageIsAnError)
{
    // This relies on the image not ending in bytes that the reader leaves unchecked, such as
    // trailing padding; cutting only those would raise no error.
    expectEveryCutFails(buildElf(pluginRecipe()).bytes, [](const Buffer& cut) { reader::readLibrary(cut); });
}

struct DamageCase {
    const char* name;
    // Has to be a std::function, since several rows capture the header helper and a plain function
    // pointer cannot hold such a lambda. It edits the image in place, using the layout to find its
    // target.
    std::function<void(Buffer&, const ElfLayout&)> damage;
    ErrorKind kind;
    const char* message;
};

// Images of the wrong class or byte order are Unsupported; every other row is Malformed. Several
// values sit at the edges of bounds checks. An index equal to the section count is the first
// invalid one, and a size of ~0 added to an offset wraps to the offset minus one, which a check
// written as a plain sum would accept.
TEST(ElfImage, DamagedStructuresAreErrors)
{
    auto header = [](const ElfLayout& l, unsigned section) { return l.sectionHeader(section); };
    // The bare numbers are field offsets of 64-bit ELF. In the file header, 4 is the class, 5 the
    // byte order, 40 the section table's offset, 58 the size of one section header, 60 their count
    // and 62 the name table's index. Within a section header, 4 is the type, 24 the data offset,
    // 32 the size, 40 the link and 56 the entry size.
    const DamageCase cases[] = {
        {"32-bit", [](Buffer& b, const ElfLayout&) { b[4] = 1; }, ErrorKind::Unsupported, "32-bit"},
        {"big-endian", [](Buffer& b, const ElfLayout&) { b[5] = 2; }, ErrorKind::Unsupported, "big-endian"},
        {"section table beyond the file", [](Buffer& b, const ElfLayout&) { put64(b, 40, 0xfffffffffffff000ull); },
         ErrorKind::Malformed, "section header 0"},
        {"section header size too small", [](Buffer& b, const ElfLayout&) { put16(b, 58, 10); },
         ErrorKind::Malformed, "section header size 10"},
        {"huge section count", [](Buffer& b, const ElfLayout&) { put16(b, 60, 0xfeff); }, ErrorKind::Malformed,
         "section header"},
        {"huge extended section count",
         [header](Buffer& b, const ElfLayout& l) {
             // A count of zero tells the reader to take the real count from the size field of
             // section 0, so both writes are needed to reach that path.
             put16(b, 60, 0);
             // This count is 2 to the power 58. Times 64 bytes per header it is 2 to the power 64,
             // which wraps to 0 in 64 bits, so a check that multiplies first would find that the
             // table fits.
             put64(b, header(l, 0) + 32, 0x0400000000000000ull);
         },
         ErrorKind::Malformed, "do not fit in the file"},
        {"name table index beyond the sections", [](Buffer& b, const ElfLayout&) { put16(b, 62, 40); },
         ErrorKind::Malformed, "section name table index 40"},
        {"name table index one past the last section",
         [](Buffer& b, const ElfLayout& l) { put16(b, 62, uint16_t(l.sectionCount)); }, ErrorKind::Malformed,
         "section name table index"},
        {"section data beyond the file",
         [header](Buffer& b, const ElfLayout& l) { put64(b, header(l, ElfText) + 24, 0x7fffffffffffff00ull); },
         ErrorKind::Malformed, "data of section 4"},
        {"huge section size",
         [header](Buffer& b, const ElfLayout& l) { put64(b, header(l, ElfRegistration) + 32, ~0ull); },
         ErrorKind::Malformed, "data of section 6"},
        {"section name beyond its table",
         [header](Buffer& b, const ElfLayout& l) { put32(b, header(l, ElfText), 0x10000); },
         ErrorKind::Malformed, "section name table"},
        {"name table without a final zero",
         [](Buffer& b, const ElfLayout& l) { b[l.shstrtab + l.shstrtabSize - 1] = 'x'; }, ErrorKind::Malformed,
         "no terminating zero"},
        {"registration without file data",
         [header](Buffer& b, const ElfLayout& l) { put32(b, header(l, ElfRegistration) + 4, 8); },
         ErrorKind::Malformed, "has no file data"},
        {"symbol size zero", [header](Buffer& b, const ElfLayout& l) { put64(b, header(l, ElfDynsym) + 56, 0); },
         ErrorKind::Malformed, "entry size 0"},
        {"symbols linked to no section",
         [header](Buffer& b, const ElfLayout& l) { put32(b, header(l, ElfDynsym) + 40, 99); },
         ErrorKind::Malformed, "links to section 99"},
        {"symbols linked one past the last section",
         [header](Buffer& b, const ElfLayout& l) { put32(b, header(l, ElfDynsym) + 40, l.sectionCount); },
         ErrorKind::Malformed, "which does not exist"},
        {"symbols linked to code", [header](Buffer& b, const ElfLayout& l) { put32(b, header(l, ElfDynsym) + 40, ElfText); },
         ErrorKind::Malformed, "no string table"},
        {"symbol name beyond its table", [](Buffer& b, const ElfLayout& l) { put32(b, l.symbol(1), 0x7fff0000u); },
         ErrorKind::Malformed, "dynamic string table"},
        {"needed library name beyond its table",
         [](Buffer& b, const ElfLayout& l) { put64(b, l.dynamic + 8, 0xffffffffffffull); }, ErrorKind::Malformed,
         "dynamic string table"},
        {"dynamic section linked to nothing",
         [header](Buffer& b, const ElfLayout& l) { put32(b, header(l, ElfDynamic) + 40, 0); }, ErrorKind::Malformed,
         "links to section 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that damage does not pile up and hide which change caused
        // the error.
        SyntheticElf elf = buildElf(pluginRecipe());
        c.damage(elf.bytes, elf.layout);
        expectReadError([&] { reader::readLibrary(elf.bytes); }, c.kind, c.message);
    }
}

}  // namespace
}  // namespace vthost::testing
