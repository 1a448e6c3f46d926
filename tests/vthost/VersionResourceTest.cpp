// The version resource reader on resources built byte by byte: the fixed
// versions and the texts of a good one, and a ReadError for every damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ReaderChecks.h"
#include "vthost/reader/VersionResource.h"

namespace vthost::testing {
namespace {

using reader::ErrorKind;

// One block as a resource compiler writes it; lengths are filled in by finish().
class BlockWriter {
public:
    // Writes three 16-bit words (total length, value length, text flag), the zero-terminated key,
    // and the value, padded to 4 bytes on both sides. The caller gives valueLength because its
    // unit varies: bytes for binary values, 16-bit characters for text. The first word stays 0
    // until finish() knows the size.
    BlockWriter(const std::u16string& key, bool text, std::vector<uint8_t> value, uint16_t valueLength)
    {
        word(0);
        word(valueLength);
        word(text ? 1 : 0);
        for (char16_t c : key) word(c);
        word(0);
        pad();
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        pad();
    }
    // The child must already be finished, since its bytes are copied with their length. Starting
    // it on a multiple of 4 keeps the padding inside it valid within the parent.
    BlockWriter& add(const std::vector<uint8_t>& child)
    {
        pad();
        bytes_.insert(bytes_.end(), child.begin(), child.end());
        return *this;
    }
    // Call it after the last add(), so the length covers all children. The field has 16 bits, so a
    // block has to stay below 65536 bytes.
    std::vector<uint8_t> finish()
    {
        bytes_[0] = uint8_t(bytes_.size());
        bytes_[1] = uint8_t(bytes_.size() >> 8);
        return bytes_;
    }

private:
    void word(uint16_t w)
    {
        bytes_.push_back(uint8_t(w));
        bytes_.push_back(uint8_t(w >> 8));
    }
    void pad()
    {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> utf16Value(const std::u16string& text)
{
    std::vector<uint8_t> v;
    // Adding u'\0' puts the terminator into the value itself, as two zero bytes.
    for (char16_t c : text + u'\0') {
        v.push_back(uint8_t(c));
        v.push_back(uint8_t(c >> 8));
    }
    return v;
}

std::vector<uint8_t> textBlock(const std::u16string& key, const std::u16string& value)
{
    // The length counts characters with the terminator: "1.8.0" gives 6, though its value takes 12
    // bytes.
    return BlockWriter(key, true, utf16Value(value), uint16_t(value.size() + 1)).finish();
}

std::vector<uint8_t> fixedInfo(uint32_t signature)
{
    const uint32_t words[13] = {signature, 0x10000, 0x00010008, 0x00000002, 0x00010008, 0x00000003,
                                0x3f, 0, 0x40004, 2, 0, 0, 0};
    std::vector<uint8_t> v;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(w >> (8 * i)));
    return v;
}

std::vector<uint8_t> resource(uint32_t signature = 0xfeef04bd)
{
    // Built from the inside out, because a block's length is fixed when it is copied into its
    // parent: texts into the table, table into StringFileInfo, that into the root.
    BlockWriter table(u"040904B0", true, {}, 0);
    table.add(textBlock(u"FileDescription", u"An equalizer \u00e9"))
        .add(textBlock(u"ProductName", u"Tonvane"))
        .add(textBlock(u"ProductVersion", u"1.8.0"));
    BlockWriter strings(u"StringFileInfo", true, {}, 0);
    strings.add(table.finish());
    BlockWriter root(u"VS_VERSION_INFO", false, fixedInfo(signature), 52);
    root.add(strings.finish());
    return root.finish();
}

TEST(VersionResource, ReadsTheFixedVersionsAndTheTexts)
{
    const reader::VersionResource v = reader::decodeVersionResource(resource());
    EXPECT_EQ(v.fileVersion, (std::array<uint16_t, 4>{1, 8, 0, 2}));
    EXPECT_EQ(v.productVersion, (std::array<uint16_t, 4>{1, 8, 0, 3}));
    EXPECT_EQ(v.texts.at("ProductName"), "Tonvane");
    // The reader turns UTF-16 into UTF-8, so U+00E9 comes back as the bytes c3 a9.
    EXPECT_EQ(v.texts.at("FileDescription"), "An equalizer \xc3\xa9");
    EXPECT_EQ(reader::describeVersionResource(v),
              "Tonvane 1.8.0 (file 1.8.0.2, product 1.8.0.3): An equalizer \xc3\xa9");
}

// A resource whose ProductName text (three levels below the root) holds a
// chain of `below` more blocks.
std::vector<uint8_t> nestedResource(int below)
{
    std::vector<uint8_t> chain;
    // Level 0 is the innermost block, and each pass wraps the chain so far, so ProductName is made
    // last and ends up outermost. With below = 0 it is the only block.
    for (int level = 0; level <= below; ++level) {
        BlockWriter block(level == below ? u"ProductName" : u"Nested", true, utf16Value(u"x"), 2);
        if (!chain.empty()) block.add(chain);
        chain = block.finish();
    }
    BlockWriter table(u"040904B0", true, {}, 0);
    table.add(chain);
    BlockWriter strings(u"StringFileInfo", true, {}, 0);
    strings.add(table.finish());
    BlockWriter root(u"VS_VERSION_INFO", false, fixedInfo(0xfeef04bd), 52);
    root.add(strings.finish());
    return root.finish();
}

// Blocks nest at most four levels below the root: a text's child is read,
// a grandchild is refused.
TEST(VersionResource, BlocksNestFourLevelsBelowTheRootAndNoDeeper)
{
    // StringFileInfo is level 1, the table 2 and ProductName 3, so one nested block reaches level
    // 4 and a second would be level 5.
    EXPECT_EQ(reader::decodeVersionResource(nestedResource(1)).texts.at("ProductName"), "x");
    expectReadError([] { reader::decodeVersionResource(nestedResource(2)); }, ErrorKind::Malformed,
                    "blocks nested deeper than 4");
}

TEST(VersionResource, EveryDamageIsAReadError)
{
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // The root's total length is in bytes 0 and 1, its value length in 2 and 3, and its key starts
    // at 6. The fixed information starts at byte 40, so a cut at 60 leaves 20 of its 52 bytes. A
    // root length of 4 is less than the three header words alone.
    const Damage damages[] = {
        {"cut inside the fixed information", [](std::vector<uint8_t>& b) { b.resize(60); }},
        {"root longer than the data", [](std::vector<uint8_t>& b) { b[0] = uint8_t(b.size() + 4); b[1] = uint8_t((b.size() + 4) >> 8); }},
        {"root shorter than its header", [](std::vector<uint8_t>& b) { b[0] = 4; b[1] = 0; }},
        {"wrong signature", [](std::vector<uint8_t>& b) { b = resource(0x12345678); }},
        {"wrong root key", [](std::vector<uint8_t>& b) { b[6] = 'X'; }},
        {"fixed information too short", [](std::vector<uint8_t>& b) { b[2] = 20; }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case starts from a new resource, so no damage carries over to the next.
        std::vector<uint8_t> bytes = resource();
        d.apply(bytes);
        expectReadError([&] { reader::decodeVersionResource(bytes); }, ErrorKind::Malformed);
    }
}

}  // namespace
}  // namespace vthost::testing
