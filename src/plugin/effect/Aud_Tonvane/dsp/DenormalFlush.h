// Flushing subnormal numbers while the filters run. After a signal, silence
// lets the filter states decay through the subnormal range, where each
// multiplication or addition costs many times its normal time; with
// flush-to-zero (FTZ: a subnormal result becomes zero) and denormals-are-zero
// (DAZ: a subnormal operand reads as zero) the states reach zero instead.
// The SSE control and status register MXCSR holds both bits for the thread;
// only they change, rounding and exception masks stay the caller's.
#pragma once

#include <xmmintrin.h>

namespace tonvane {

inline constexpr unsigned kMxcsrFlushToZero = 0x8000;
inline constexpr unsigned kMxcsrDenormalsAreZero = 0x0040;
// The six sticky exception flags (invalid, denormal, divide, overflow,
// underflow, precision).
inline constexpr unsigned kMxcsrExceptionFlags = 0x003f;

// Sets FTZ and DAZ for its lifetime and gives the caller back its own mode
// when it ends, whichever way the scope is left; the exception flags that
// the arithmetic raised meanwhile stay raised, as they would without the
// scope. The host's callbacks must not run inside one: they get the caller's
// mode.
struct DenormalFlushScope {
    DenormalFlushScope() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
    }
    ~DenormalFlushScope() { _mm_setcsr(saved | (_mm_getcsr() & kMxcsrExceptionFlags)); }
    DenormalFlushScope(const DenormalFlushScope&) = delete;
    DenormalFlushScope& operator=(const DenormalFlushScope&) = delete;

    unsigned saved;
};

}  // namespace tonvane
