/*
 * Checks the conversion of zero-terminated UTF-8 to UTF-16 against a table of named cases, against
 * buffers that end inside a sequence, and against every scalar value except zero. Malformed input
 * is never refused: the start of a sequence that breaks off becomes a single U+FFFD, while bytes
 * that cannot belong to a valid sequence become one each. The sweep relies on a small encoder and
 * decoder of its own, so the expected values do not come from the converter.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wend/WendUTF16.h"

namespace {

// Copies the units into a standard string, so that results compare directly with the u"" literals.
std::u16string plain(const Wend_UTF16String& s) { return std::u16string(s.begin(), s.end()); }

// The name also becomes part of the test's name, so names must stay distinct after their
// punctuation is replaced. The input is passed on as a C string, so a zero byte inside utf8 would
// end it early.
struct ConversionCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Expected results of the well-formed cases come from the compiler's own
// conversion of the literals.
const ConversionCase kCases[] = {
    {"empty", "", u""},
    {"ascii", "+12 dB", u"+12 dB"},
    {"ascii leading spaces", "  0 dB", u"  0 dB"},
    {"two bytes", reinterpret_cast<const char*>(u8"\u00e9t\u00e9"), u"\u00e9t\u00e9"},
    {"two bytes lowest", "\xC2\x80", u"\u0080"},
    {"three bytes", reinterpret_cast<const char*>(u8"21609 Hz \u20ac"), u"21609 Hz \u20ac"},
    {"three bytes lowest", "\xE0\xA0\x80", u"\u0800"},
    {"three bytes highest", "\xEF\xBF\xBF", u"\uFFFF"},
    {"just below surrogates", "\xED\x9F\xBF", u"\uD7FF"},
    {"just above surrogates", "\xEE\x80\x80", u"\uE000"},
    {"four bytes", reinterpret_cast<const char*>(u8"a\U0001D11Eb"), u"a\U0001D11Eb"},
    {"four bytes lowest", "\xF0\x90\x80\x80", u"\U00010000"},
    {"four bytes highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"lone continuation", "a\x80z", u"a\uFFFDz"},
    {"two continuations", "\x80\xBF", u"\uFFFD\uFFFD"},
    {"lead byte C0", "\xC0\x80", u"\uFFFD\uFFFD"},
    {"lead byte C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
    {"lead bytes F5 to FF", "\xF5\xF8\xFE\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated two bytes at end", "dB\xC3", u"dB\uFFFD"},
    {"truncated three bytes at end", "dB\xE2\x82", u"dB\uFFFD"},
    {"truncated four bytes at end", "dB\xF0\x9D\x84", u"dB\uFFFD"},
    {"truncated then ascii", "\xE2\x82z", u"\uFFFDz"},
    {"truncated then a sequence", "\xC3\xC3\xA9", u"\uFFFD\u00e9"},
    {"truncated four bytes then four bytes", "\xF0\x9D\xF0\x9D\x84\x9E",
     u"\uFFFD\U0001D11E"},
};

class Utf16Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf16Conversion, Converts) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(plain(Wend_MBToUTF16String(c.utf8.c_str())), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16Conversion, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "above U+10FFFF" turns into above_U_10FFFF.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because std::isalnum is undefined for a
                                 // negative char.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(Utf16ConversionBounds, NullGivesEmpty) {
    EXPECT_TRUE(Wend_MBToUTF16String(nullptr).empty());
}

// The input lives in a heap block of exactly its size, so a read past the
// terminator is caught by the address sanitizer; the bytes after the
// terminator in the second case must not show up either.
TEST(Utf16ConversionBounds, StopsAtTheTerminatorInsideASequence) {
    // The third case has 0x9E just after the terminator, the very byte that would complete F0 9D
    // 84 to U+1D11E. A converter that ran over the zero would give that character, or more than
    // one unit, instead of a single U+FFFD.
    for (const std::vector<char>& bytes :
         {std::vector<char>{'\xE2', '\x82', '\0'}, std::vector<char>{'\xF0', '\0'},
          std::vector<char>{'\xF0', '\x9D', '\x84', '\0', '\x9E', 'X'}}) {
        auto buffer = std::make_unique<char[]>(bytes.size());
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
        EXPECT_EQ(plain(Wend_MBToUTF16String(buffer.get())), u"\uFFFD");
    }
}

// The standard's encoding of a scalar value, written from its table.
std::string encodeUtf8(uint32_t cp) {
    // U+20AC, for example, takes the third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2
    // 82 AC. Surrogates and values above 0x10FFFF are not checked for; the caller must keep them
    // out.
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(Utf16ConversionSweep, EveryScalarValueRoundTrips) {
    int failures = 0;
    // Starts at 1 because a zero would end the C string, and gives up after ten failures to keep
    // the output of a broken converter readable.
    for (uint32_t cp = 1; cp <= 0x10FFFF && failures < 10; ++cp) {
        // Surrogates are not scalar values and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const Wend_UTF16String s = Wend_MBToUTF16String(encodeUtf8(cp).c_str());
        // No scalar value is this large, so a result with the wrong number of units, or with a
        // badly formed pair, is left unequal to cp and reported.
        uint32_t decoded = 0xFFFFFFFF;
        if (cp < 0x10000 && s.size() == 1) {
            decoded = s[0];
        } else if (cp >= 0x10000 && s.size() == 2 && s[0] >= 0xD800 && s[0] < 0xDC00 &&
                   s[1] >= 0xDC00 && s[1] < 0xE000) {
            // D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E, which is 0x1D11E.
            decoded = 0x10000 + ((uint32_t(s[0]) - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
        }
        if (decoded != cp) {
            ADD_FAILURE() << "U+" << std::hex << cp << " decoded as " << decoded;
            ++failures;
        }
    }
}

}  // namespace
