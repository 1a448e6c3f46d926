// A call that an exception of the drawing service's own compiler cannot
// leave. In the Windows build the service is Microsoft-compiled and its C++
// exceptions are structured exceptions with code 0xE06D7363, which
// mingw-w64's catch clauses, catch (...) included, never match: without this
// guard one would unwind through the entry point into the host. Elsewhere
// the service's exceptions are this compiler's own and the guard only calls.
#pragma once

#include <cstdint>

namespace tonvane {

// Calls call(context) and answers true; answers false when a Microsoft C++
// exception ended the call. The frames in between are not unwound (mingw-w64
// runs no cleanup for an exception not its own), so call should hold nothing
// that needs one. This compiler's own exceptions pass through unchanged.
bool callStoppingForeignExceptions(void (*call)(void* context), void* context);

// What a stopped Microsoft C++ exception is raised again as, where the
// effect's frames above must unwind as the drawing code expects: neither an
// integer nor a std::exception, so only a catch (...) takes it.
struct ForeignDrawingException {};

}  // namespace tonvane
