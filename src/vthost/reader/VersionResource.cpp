/*
 * Decodes a version resource by first reading the whole tree of nested blocks and then picking out
 * what is wanted. readBlock() calls itself for the children and stores only the position of each
 * value, so the same ByteView is needed again to fetch one. decodeVersionResource() takes the two
 * numeric versions from the root's value and the texts from a string table below it.
 * describeVersionResource() works on that result alone.
 */
#include "vthost/reader/VersionResource.h"

#include <vector>

#include "hostsim/Utf16Text.h"

namespace vthost::reader {

namespace {

constexpr uint32_t kFixedInfoSignature = 0xfeef04bd;
constexpr uint64_t kFixedInfoSize = 52;
// The resource nests three levels below its root: string file info, string table, string.
constexpr int kMaxDepth = 4;

[[noreturn]] void malformed(const std::string& message)
{
    throw ReadError(ErrorKind::Malformed, "version resource: " + message);
}

uint64_t aligned4(uint64_t offset) { return (offset + 3) & ~uint64_t(3); }

std::string utf8(const std::u16string& text)
{
    std::string out;
    hostsim::utf16ToUtf8(text.c_str(), text.size() + 1, out);
    return out;
}

// One block: a length, a value length, a type (1 text, 0 binary), a
// terminated UTF-16 key, the value and the children, each aligned to 4
// bytes from the resource's start.
struct Block {
    std::u16string key;
    // Counted from the start of the resource, not of the block, so it can be used on the whole
    // view.
    uint64_t valueOffset = 0;
    uint64_t valueSize = 0;
    bool text = false;
    std::vector<Block> children;
};

// end is where the parent ends, so a block cannot claim bytes beyond the one that holds it. For a
// root with the key "VS_VERSION_INFO" (15 characters) the terminator is at 36, the value starts at
// 38 rounded up to 40, and after a 52-byte value the first child is expected at 92.
Block readBlock(const ByteView& data, uint64_t offset, uint64_t end, int depth)
{
    // The file decides the nesting, so this bounds the recursion: depths 0 to 4 are accepted, 5 is
    // refused.
    if (depth > kMaxDepth) malformed("blocks nested deeper than " + std::to_string(kMaxDepth));
    const uint64_t length = data.u16(offset);
    // Six bytes are the three 16-bit fields before the key. The lower limit also refuses a length
    // of zero, with which the caller's child loop would never advance.
    if (length < 6 || offset + length > end)
        malformed("block at " + ByteView::hex(offset) + " of length " + std::to_string(length) +
                  " does not fit its parent");
    const uint64_t blockEnd = offset + length;
    Block block;
    const uint64_t valueLength = data.u16(offset + 2);
    block.text = data.u16(offset + 4) == 1;
    uint64_t at = offset + 6;
    for (;; at += 2) {
        if (at + 2 > blockEnd) malformed("block at " + ByteView::hex(offset) + ": key has no terminator");
        const char16_t c = char16_t(data.u16(at));
        if (c == 0) break;
        block.key += c;
    }
    block.valueOffset = aligned4(at + 2);
    // A text value counts characters, its terminator included.
    block.valueSize = block.text ? 2 * valueLength : valueLength;
    // The offset is compared first so that the subtraction after it cannot wrap.
    if (block.valueOffset > blockEnd || block.valueSize > blockEnd - block.valueOffset)
        malformed("the value of \"" + utf8(block.key) + "\" runs past its block");
    for (uint64_t child = aligned4(block.valueOffset + block.valueSize); child < blockEnd;) {
        block.children.push_back(readBlock(data, child, blockEnd, depth + 1));
        // Padding between siblings is not part of a child's length: a child at 92 with length 30
        // ends at 122, and the next one starts at 124.
        child = aligned4(child + data.u16(child));
    }
    return block;
}

// Ends at the first zero or at the end of the value, whichever comes first, so a missing
// terminator is accepted. An odd last byte is left out.
std::string textValue(const ByteView& data, const Block& block)
{
    std::u16string text;
    for (uint64_t i = 0; i + 1 < block.valueSize; i += 2) {
        const char16_t c = char16_t(data.u16(block.valueOffset + i));
        if (c == 0) break;
        text += c;
    }
    return utf8(text);
}

std::string dotted(const std::array<uint16_t, 4>& v)
{
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

}  // namespace

VersionResource decodeVersionResource(Bytes bytes)
{
    const ByteView data(bytes, "version resource");
    const Block root = readBlock(data, 0, data.size(), 0);
    if (root.key != u"VS_VERSION_INFO") malformed("the root block is \"" + utf8(root.key) + "\"");
    if (root.valueSize < kFixedInfoSize) malformed("no fixed file information");
    const ByteView fixed = data.sub(root.valueOffset, kFixedInfoSize, "fixed file information");
    if (fixed.u32(0) != kFixedInfoSignature) malformed("fixed file information without its signature");

    VersionResource version;
    // Each version is stored as two 32-bit halves, most significant first: 0x00010008 and
    // 0x00000000 give 1.8.0.0.
    const auto split = [](uint32_t high, uint32_t low) {
        return std::array<uint16_t, 4>{uint16_t(high >> 16), uint16_t(high), uint16_t(low >> 16), uint16_t(low)};
    };
    version.fileVersion = split(fixed.u32(8), fixed.u32(12));
    version.productVersion = split(fixed.u32(16), fixed.u32(20));
    // Only the first StringFileInfo block that has children is used, and of it only the first
    // table. A key that occurs twice there keeps its last text.
    for (const Block& info : root.children) {
        if (info.key != u"StringFileInfo" || info.children.empty()) continue;
        for (const Block& text : info.children.front().children) version.texts[utf8(text.key)] = textValue(data, text);
        break;
    }
    return version;
}

std::string describeVersionResource(const VersionResource& version)
{
    const auto text = [&](const char* key) {
        const auto it = version.texts.find(key);
        return it != version.texts.end() ? it->second : std::string();
    };
    std::string line = text("ProductName");
    if (!text("ProductVersion").empty()) line += (line.empty() ? "" : " ") + text("ProductVersion");
    // The numeric versions are added whatever texts exist, so the line is not empty even for a
    // resource without any.
    line += (line.empty() ? "" : " ") + std::string("(file ") + dotted(version.fileVersion) + ", product " +
            dotted(version.productVersion) + ")";
    if (!text("FileDescription").empty()) line += ": " + text("FileDescription");
    return line;
}

}  // namespace vthost::reader
