// The plug-in this build made, read from its file: the registration is the
// effect's identity, the exports are exactly the two entry points, and the
// file of the other platform (when built) carries the same bytes. Cut and
// damaged copies of the real file are errors, never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>

#include "ExpectedResource.h"
#include "SyntheticImages.h"
#include "host/EffectIdentity.h"
#include "host/PiplResource.h"
#include "vthost/reader/ElfImage.h"
#include "vthost/reader/LibraryFile.h"
#include "vthost/reader/PeImage.h"
#include "vthost/reader/PiplDecoder.h"

namespace vthost::testing {
namespace {

using reader::LibraryContents;
using reader::ReadError;

// Both paths are macros fixed when the test is compiled; only the second may name a file that does
// not exist.
const char* const kPluginPath = TONVANE_PLUGIN_PATH;
const char* const kOtherPluginPath = TONVANE_OTHER_PLUGIN_PATH;

// The library is read and parsed once, before the first test, and every test shares the result.
// Tests must leave both members unchanged; those that need damaged bytes work on copies.
class PluginFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bytes_ = reader::readFile(kPluginPath);
        contents_ = reader::readLibrary(bytes_);
    }
    static Buffer bytes_;
    static LibraryContents contents_;
};
Buffer PluginFile::bytes_;
LibraryContents PluginFile::contents_;

TEST_F(PluginFile, RegistrationIsTheBuiltResource)
{
    // Comparing with both the plug-in's own constant and the tests' expected bytes also shows that
    // those two agree.
    EXPECT_EQ(contents_.registration,
              std::vector<uint8_t>(tonvane::pipl::kBytes.begin(), tonvane::pipl::kBytes.end()));
    EXPECT_EQ(contents_.registration, expectedResource());
}

TEST_F(PluginFile, RegistrationDecodesToTheEffectIdentity)
{
    const pipl::Resource resource = pipl::decode(contents_.registration);
    // A wrong count ends the test here, since the values checked below would then mean little. On
    // a mismatch in the loop, the streamed key tells which property it was.
    ASSERT_EQ(resource.properties.size(), std::size_t(tonvane::pipl::kPropertyCount));
    for (const auto& p : resource.properties) {
        EXPECT_EQ(p.vendor, tonvane::kVendorCode) << pipl::fourCharText(p.key);
        EXPECT_EQ(p.id, 0) << pipl::fourCharText(p.key);
    }
    const pipl::Registration reg = pipl::interpret(resource);
    EXPECT_EQ(reg.kind, tonvane::kEffectKind);
    EXPECT_EQ(reg.nameKey, tonvane::kNameKey);
    EXPECT_EQ(reg.categoryKey, tonvane::kResourceCategoryKey);
    EXPECT_EQ(reg.entryPoint, tonvane::kEntryPointName);
    // ASSERT, not EXPECT: the next two lines reach through the optional, which must hold a value.
    ASSERT_TRUE(reg.interfaceVersion);
    EXPECT_EQ(reg.interfaceVersion->major, tonvane::kInterfaceMajor);
    EXPECT_EQ(reg.interfaceVersion->minor, tonvane::kInterfaceMinor);
    EXPECT_EQ(reg.effectVersion, tonvane::kEffectVersion);
    const pipl::EffectVersion v = pipl::unpackEffectVersion(*reg.effectVersion);
    EXPECT_EQ(int32_t(v.major), tonvane::kVersionMajor);
    EXPECT_EQ(int32_t(v.minor), tonvane::kVersionMinor);
    EXPECT_EQ(int32_t(v.revision), tonvane::kVersionRevision);
    EXPECT_EQ(int32_t(v.stage), tonvane::kVersionStage);
    EXPECT_EQ(int32_t(v.build), tonvane::kVersionBuild);
    EXPECT_EQ(reg.infoFlags, tonvane::kPiplInfoFlags);
    EXPECT_EQ(reg.globalFlags, tonvane::kGlobalFlags);
    EXPECT_EQ(reg.matchName, tonvane::kMatchName);
    EXPECT_EQ(reg.registrationFlags, tonvane::kRegistrationFlags);
    EXPECT_EQ(reg.reserved, tonvane::kResourceReserved);
}

TEST_F(PluginFile, ReaderLooksWhereThePluginPutsIt)
{
    // The reader has its own constants for where to look, so a change on the plug-in's side alone
    // fails here. Wrapping in std::string compares the texts and not the pointers.
    EXPECT_EQ(std::string(reader::kElfSectionName), TONVANE_PIPL_SECTION);
    EXPECT_EQ(reader::kPeResourceId, uint16_t(tonvane::kResourceId));
    EXPECT_EQ(reader::kPeResourceLanguage, tonvane::kResourceLanguage);
    EXPECT_EQ(std::string(reader::kEntryPointExport), tonvane::kEntryPointName);
}

TEST_F(PluginFile, IsALibraryOfThisPlatformExportingExactlyTheEntryPoints)
{
    EXPECT_TRUE(reader::isNativeLibrary(contents_)) << reader::describeFormat(contents_);
    EXPECT_TRUE(reader::exportsExactlyEntryPoints(contents_.exports));
    // The names are spelled out so that the reader's own verdict above is not the only evidence.
    // Sorting makes the order of the export table irrelevant, while an extra or repeated name
    // still makes the vectors differ.
    std::vector<std::string> names;
    for (const auto& s : contents_.exports) names.push_back(s.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FilterMain", "PluginDataEntryFunction"}));
}

TEST_F(PluginFile, WindowsBuildImportsOnlySystemDlls)
{
    if (contents_.format != reader::LibraryFormat::Pe) GTEST_SKIP() << "an ELF library";
    // The host loads the DLL without our toolchain's runtime DLLs beside it.
    for (std::string name : contents_.imports) {
        // The loop variable is a copy, so it can be lowered in place. The unsigned char parameter
        // matters: std::tolower is undefined for negative values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // rfind with position 0 matches only at the start, so it is a prefix test:
        // "api-ms-win-crt-heap-l1-1-0.dll" passes.
        EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll" || name.rfind("api-ms-win-", 0) == 0 ||
                    name == "user32.dll" || name == "advapi32.dll")
            << name;
    }
}

TEST_F(PluginFile, OtherPlatformsLibraryCarriesTheSameRegistration)
{
    if (!std::filesystem::exists(kOtherPluginPath)) GTEST_SKIP() << kOtherPluginPath << " is not built";
    const LibraryContents other = reader::readLibrary(reader::readFile(kOtherPluginPath));
    // Differing formats show that the two paths do not lead to the same kind of library, which
    // would make the equal registrations below prove little.
    EXPECT_NE(other.format, contents_.format);
    EXPECT_FALSE(reader::isNativeLibrary(other));
    EXPECT_EQ(other.registration, contents_.registration);
    EXPECT_TRUE(reader::exportsExactlyEntryPoints(other.exports));
}

// Offsets where the file's structures begin and end, as this file has them.
std::vector<std::size_t> structureBoundaries(const Buffer& file, reader::LibraryFormat format)
{
    // A section at 0x400 with 0x200 bytes gives the cuts 0x3ff, 0x400, 0x401, 0x5ff, 0x600 and
    // 0x601: one byte short, exact and one byte over at each end. Duplicates are kept and only
    // repeat a check.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n <= 512 && n < file.size(); ++n) cuts.push_back(n);  // every header byte
    if (format == reader::LibraryFormat::Pe) {
        const reader::PeImage image(file);
        // A section whose raw offset is 0 makes at - 1 wrap to the largest size_t; the filter at
        // the end removes it.
        for (const auto& s : image.sections())
            for (std::size_t at : {std::size_t(s.rawOffset), std::size_t(s.rawOffset) + s.rawSize})
                cuts.insert(cuts.end(), {at - 1, at, at + 1});
    } else {
        const reader::ElfImage image(file);
        for (const auto& s : image.sections())
            for (std::size_t at : {std::size_t(s.offset), std::size_t(s.offset + s.size)})
                if (at > 0) cuts.insert(cuts.end(), {at - 1, at, at + 1});
    }
    cuts.push_back(file.size() - 1);
    // Each remaining length is shorter than the file. The caller depends on this: it adds the
    // length to begin(), and a full-length copy would not be a cut.
    std::erase_if(cuts, [&](std::size_t n) { return n >= file.size(); });
    return cuts;
}

TEST_F(PluginFile, CutCopiesAreErrorsOrReadTheSame)
{
    for (std::size_t n : structureBoundaries(bytes_, contents_.format)) {
        // A new vector of exactly n bytes, so that a read past the cut leaves the vector's
        // contents instead of finding the rest of the file.
        const Buffer cut(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(n));
        try {
            const LibraryContents c = reader::readLibrary(cut);
            // Only a cut in data no reader looks at may still read, and then alike.
            EXPECT_EQ(c.registration, contents_.registration) << n;
            EXPECT_EQ(c.exports.size(), contents_.exports.size()) << n;
            EXPECT_EQ(c.imports, contents_.imports) << n;
        } catch (const ReadError&) {
        }
    }
}

// Random damage, same seed every run: whatever the bytes, the readers give
// a result or a ReadError; any other exception fails here, and a read out
// of bounds fails under AddressSanitizer.
void damageRandomly(const Buffer& original, unsigned rounds, uint32_t seed)
{
    // The standard fixes the sequence of mt19937 for a given seed. Plain remainders keep the
    // derived values the same everywhere, which library distributions would not.
    std::mt19937 random(seed);
    for (unsigned round = 0; round < rounds; ++round) {
        Buffer b = original;
        // One to eight writes. Two may hit the same offset, or write the value already there, so a
        // round can also leave the copy as it was.
        const unsigned changes = 1 + random() % 8;
        for (unsigned i = 0; i < changes; ++i) {
            // Headers and tables are near the start of these files: aim there more often.
            const std::size_t limit = (random() % 2 == 0) ? std::min<std::size_t>(b.size(), 1024) : b.size();
            // The original must not be empty, or limit would be 0 and the remainder undefined.
            b[random() % limit] = uint8_t(random());
        }
        try {
            // The whole chain runs on the damaged bytes, because a registration that the file
            // reader still extracts may be one that the decoder or the interpreter must refuse.
            const LibraryContents c = reader::readLibrary(b);
            const pipl::Resource r = pipl::decode(c.registration);
            pipl::interpret(r);
        } catch (const ReadError&) {
        }
    }
}

TEST_F(PluginFile, RandomDamageIsAnErrorOrAResult)
{
    // Each round copies the whole buffer, so rounds on the real library cost more than on the
    // small built images. Those also bring both formats under test on either platform. Their
    // registration must be set here, since the recipes' defaults leave it empty or absent.
    damageRandomly(bytes_, 300, 1);
    PeRecipe pe;
    pe.resource = expectedResource();
    damageRandomly(buildPe(pe).bytes, 2000, 2);
    ElfRecipe elf;
    elf.registration = expectedResource();
    damageRandomly(buildElf(elf).bytes, 2000, 3);
}

}  // namespace
}  // namespace vthost::testing
