/*
 * Converts UTF-16 to UTF-8 up to a zero unit or the limit, appending to out without clearing it
 * and replacing unpaired surrogates.
 */
#include "hostsim/Utf16Text.h"

#include <cstdint>

namespace hostsim {

namespace {

void appendUtf8(std::uint32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isHigh(std::uint32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLow(std::uint32_t u) { return u >= 0xDC00 && u < 0xE000; }

}  // namespace

bool utf16ToUtf8(const char16_t* text, std::size_t limit, std::string& out)
{
    for (std::size_t i = 0; i < limit; ++i) {
        const std::uint32_t unit = text[i];
        if (unit == 0) return true;
        // The bound is tested before the next unit is read. Example: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (isHigh(unit) && i + 1 < limit && isLow(text[i + 1])) {
            appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00),
                       out);
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            // Only this unit is consumed; the one after it is judged by itself.
            appendUtf8(0xFFFD, out);
        } else {
            appendUtf8(unit, out);
        }
    }
    // No zero within limit units; out still received the converted text.
    return false;
}

}  // namespace hostsim
