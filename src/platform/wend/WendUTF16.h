// The maker's text conversion: UTF-8 to the UTF-16 strings the drawing
// service takes.
#pragma once

#include <string>

#include "tarvok/SmallBlockAllocator.h"

// A UTF-16 string whose buffer comes from the small-block allocator and goes
// back through SmallBlockAllocator::Dispose with (capacity + 1) * 2 bytes.
using Wend_UTF16String =
    std::basic_string<char16_t, std::char_traits<char16_t>,
                      tarvok::utility::SmallBlockAllocator::STLAllocator<char16_t>>;

// Converts terminated UTF-8 text to UTF-16 (null gives an empty string).
// Code points above U+FFFF become surrogate pairs. Every byte that cannot
// start a sequence, and every incomplete, overlong or surrogate sequence
// (up to the byte that breaks it), becomes one U+FFFD. Reads nothing past
// the terminator. Throws std::bad_alloc when memory runs out.
Wend_UTF16String Wend_MBToUTF16String(const char* text);
