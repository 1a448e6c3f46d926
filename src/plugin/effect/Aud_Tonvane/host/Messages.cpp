/*
 * Puts message text into returnMessage, first measuring what the text could expand to and then
 * choosing the host's sprintf or a bounded copy. The two fixed reports also return their error
 * code, so a caller can pass it straight on.
 */
#include "host/Messages.h"

#include <cstddef>

#include "host/StringTable.h"

namespace tonvane {

void copyBounded(char* dest, std::size_t destSize, const char* src)
{
    if (destSize == 0) return;
    std::size_t i = 0;
    // The last byte is kept for the terminator: a size of 4 turns "abcdef" into "abc".
    for (; i + 1 < destSize && src[i] != '\0'; ++i) dest[i] = src[i];
    dest[i] = '\0';
}

bool isSafeFormat(const char* text, int longs, int digitsPerLong, std::size_t limit)
{
    int found = 0;
    std::size_t length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            ++length;
            continue;
        }
        // A lone % at the end is rejected: p[1] is then the terminator, and p[2] is not read.
        if (p[1] == '%') {
            ++length;
            ++p;
        } else if (p[1] == 'l' && p[2] == 'd') {
            ++found;
            length += std::size_t(digitsPerLong);
            p += 2;
        } else {
            return false;
        }
    }
    // Strictly less, because length leaves out the terminating zero.
    return found == longs && length < limit;
}

void writeMessage(const InData* in, OutData* out, const char* text)
{
    if (isSafeFormat(text, 0, 0, sizeof out->returnMessage))
        in->utils->sprintf(out->returnMessage, text);
    else
        copyBounded(out->returnMessage, sizeof out->returnMessage, text);
}

void reportMessage(const InData* in, OutData* out, const char* text)
{
    out->outFlags |= OutFlagDisplayErrorMessage;
    writeMessage(in, out, text);
}

int32_t reportOutOfMemory(const InData* in, OutData* out)
{
    reportMessage(in, out, lookupText(in, StrOutOfMemory));
    return ErrOutOfMemory;
}

int32_t reportBadCache(const InData* in, OutData* out)
{
    reportMessage(in, out, "Bad audio feedback cache");
    return ErrInternalStructDamaged;
}

}  // namespace tonvane
