// The host's reading of UTF-16 texts: those the effect passes to the drawing
// service, and those of the files vthost reads.
#pragma once

#include <cstddef>
#include <string>

namespace hostsim {

// Appends terminated UTF-16 text to out as UTF-8; an unpaired surrogate
// becomes U+FFFD. Reads at most limit units: false when none of them is the
// terminator (out then holds those units).
bool utf16ToUtf8(const char16_t* text, std::size_t limit, std::string& out);

}  // namespace hostsim
