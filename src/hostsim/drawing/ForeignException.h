// An exception of no type the effect can name, as a drawing service built
// by another compiler raises it. On Windows it is the structured exception
// the Microsoft compiler makes of a C++ throw (code 0xE06D7363), which
// mingw-w64 code sees only as a foreign exception; elsewhere it is an object
// of a type private to hostsim.
#pragma once

#include <cstdint>

namespace hostsim::drawing {

// The exception code of a Microsoft C++ throw.
inline constexpr uint32_t kMicrosoftCxxExceptionCode = 0xE06D7363u;

[[noreturn]] void raiseForeignException();

}  // namespace hostsim::drawing
