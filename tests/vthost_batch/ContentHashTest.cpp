// SHA-256 against the standard's own test vectors, and the content key's
// dependence on each of its parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "vthost/batch/ContentHash.h"

namespace vthost::batch {
namespace {

TEST(BatchContentHash, Sha256MatchesTheStandardsVectors)
{
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A file of a million 'a's, read in blocks: the same as the bytes at once.
    const std::filesystem::path path = std::filesystem::path(TEST_FILES_DIR) / "million-a.bin";
    std::ofstream(path, std::ios::binary) << std::string(1000000, 'a');
    EXPECT_EQ(sha256OfFile(path), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_FALSE(sha256OfFile(path.string() + ".missing"));
}

TEST(BatchContentHash, KeyChangesWithThePluginTheInputAndEachOption)
{
    const std::string base = contentKey("p", "i", {"--set", "band2.enabled=on"});
    EXPECT_EQ(base, contentKey("p", "i", {"--set", "band2.enabled=on"}));
    const std::set<std::string> keys = {
        base,
        contentKey("P", "i", {"--set", "band2.enabled=on"}),
        contentKey("p", "I", {"--set", "band2.enabled=on"}),
        contentKey("p", "i", {"--set", "band2.enabled=off"}),
        contentKey("p", "i", {"--set band2.enabled=on"}),
        contentKey("p", "i", {"band2.enabled=on", "--set"}),
        contentKey("p", "i", {}),
        contentKey("pi", "", {}),
    };
    EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace vthost::batch
