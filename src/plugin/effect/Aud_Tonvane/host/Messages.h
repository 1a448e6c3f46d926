// Writing texts into OutData returnMessage. Texts may come from the host's
// dictionary, so they are used as a sprintf format only when that cannot
// misbehave, and nothing written ever exceeds the 256-byte buffer.
#pragma once

#include <cstddef>

#include "host/HostInterface.h"

namespace tonvane {

// Writes text through the host's sprintf with the text as the format when it
// holds no conversion directive and fits; otherwise copies it as plain text,
// cut to fit. Sets no flag.
void writeMessage(const InData* in, OutData* out, const char* text);

// writeMessage, then flags returnMessage for display as an error.
void reportMessage(const InData* in, OutData* out, const char* text);

// The out-of-memory report: localized string 7, flagged; ErrOutOfMemory.
int32_t reportOutOfMemory(const InData* in, OutData* out);

// The bad-cache report: "Bad audio feedback cache", flagged; ErrInternalStructDamaged.
int32_t reportBadCache(const InData* in, OutData* out);

// Copies at most the buffer's size less one byte, always terminating.
void copyBounded(char* dest, std::size_t destSize, const char* src);

// Whether text, used as a printf format, holds exactly `longs` "%ld"
// directives and no other (a "%%" is allowed), and formats to fewer than
// limit bytes when each directive prints at most digitsPerLong characters.
bool isSafeFormat(const char* text, int longs, int digitsPerLong, std::size_t limit);

}  // namespace tonvane
