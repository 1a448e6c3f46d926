// The string table as the effect registers it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/StringTable.h"

namespace {

using tonvane::gStringTable;
using tonvane::gStringTableDescriptor;

TEST(StringTableTest, DescriptorAndEndEntry)
{
    // The descriptor ties the table to its prefix and entry count. The count of 13 includes the
    // closing entry, so readable texts run from 0 to 11.
    EXPECT_STREQ(gStringTableDescriptor.prefix, "FX");
    EXPECT_EQ(gStringTableDescriptor.entryCount, 13u);
    EXPECT_EQ(gStringTableDescriptor.table, gStringTable);
    EXPECT_EQ(gStringTableDescriptor.zero, 0u);
    // Index 12 closes the table. Code that walks the entries can stop at the null key, and the
    // reserved words of this entry differ from the zeros of a text entry.
    const tonvane::StringTableEntry& end = gStringTable[12];
    EXPECT_EQ(end.key, nullptr);
    EXPECT_EQ(end.reserved[0], ~uint64_t(0));
    EXPECT_EQ(end.reserved[1], ~uint64_t(0));
    EXPECT_EQ(end.reserved[2], 0u);
}

TEST(StringTableTest, KeysAreNumberedAndOnlyTheAboutTextHasDirectives)
{
    for (int id = 0; id < 12; ++id) {
        SCOPED_TRACE(id);
        const std::string key = gStringTable[id].key;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "$$$/VT/Tonvane/LStr/%04d=", id);
        // rfind limited to position 0 can match only at the start, so 0 means the key begins with
        // the prefix for its own index, such as 0007= at index 7.
        EXPECT_EQ(key.rfind(prefix, 0), 0u) << key;
        for (uint64_t word : gStringTable[id].reserved) {
            EXPECT_EQ(word, 0u);
        }
        const std::string text = key.substr(std::strlen(prefix));
        std::size_t directives = 0;
        // Percent signs are counted one by one, not parsed as conversions. Text 0 reaches 2
        // through %ld.%ld alone, so it has room for no further percent sign.
        for (std::size_t p = text.find('%'); p != std::string::npos; p = text.find('%', p + 1))
            ++directives;
        EXPECT_EQ(directives, id == 0 ? 2u : 0u);
        if (id == 0) {
            EXPECT_NE(text.find("Tonvane, v%ld.%ld"), std::string::npos);
        }
    }
    // Entry 8 is a single space after the equals sign, not an empty text.
    EXPECT_STREQ(gStringTable[8].key, "$$$/VT/Tonvane/LStr/0008= ");
    EXPECT_STREQ(gStringTable[7].key,
                 "$$$/VT/Tonvane/LStr/0007=Tonvane could not allocate enough memory to render "
                 "your request.");
}

}  // namespace
