#include "hostsim/drawing/ForeignException.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hostsim::drawing {

namespace {
struct ForeignException {};
}  // namespace

void raiseForeignException()
{
#if defined(_WIN32)
    RaiseException(kMicrosoftCxxExceptionCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // A handler that tried to continue a non-continuable exception gets here.
    std::abort();
#else
    throw ForeignException{};
#endif
}

}  // namespace hostsim::drawing
