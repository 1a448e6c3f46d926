// What the real-time watch (RealtimeWatch.cpp) and each platform's counting
// wrappers (WatchedCallsPosix.cpp, WatchedCallsWindows.cpp) share: the
// platform's table of watched functions, the wrappers themselves, how the
// platform tells runtime libraries from other modules, walks a stack and
// keeps per-thread state; and Watched, with which a wrapper counts its call.
#pragma once

#include <cstdint>
#include <string>

#include "vthost/validate/harness/RealtimeWatch.h"

namespace vthost::validate::watch {

struct Function {
    const char* symbol;  // as modules import it
    const char* shown;   // as messages name it
    CallKind kind;
};
// The platform's table; a function's index in it is its id.
const Function* functions();
int functionCount();
// The wrapper for id, null for an id only another's wrapper counts.
void* wrapperOf(int id);
// What id's wrapper calls on through, given what an import slot held:
// POSIX, the definition the dynamic linker finds first (a sanitizer's,
// where one intercepts it); Windows, what the slot held.
void* originalFor(int id, void* slotHeld);
// Code the watch looks through to whatever called it: the C and C++
// runtimes, the unwinder, a sanitizer's runtime, the system's libraries.
bool isRuntime(const std::string& path);
// Whether a module's import slots are redirected: all but those whose
// own calls cannot be told apart from the watch's (the C library, the
// dynamic linker, a sanitizer's runtime, the system's libraries).
bool patchesModule(const std::string& path);
// This thread's return addresses, innermost first; at most max.
int captureFrames(void** frames, int max);
// Loads what captureFrames needs, outside any watched call.
void prepareFrames();
uint64_t threadId();
// This thread's watch state (calls under way, armed), kept where reading
// it allocates nothing.
unsigned threadState();
void setThreadState(unsigned state);

// What id's wrapper calls on through.
void* original(int id);

// The original of a platform's call id, as the function type F.
template <class F, class Id>
F originalOf(Id call)
{
    return reinterpret_cast<F>(original(int(call)));
}

// Counts a call of id from caller, when counted holds, outside any other
// watched call, while this thread's AudioRender is under way.
class Watched {
public:
    Watched(int id, bool counted, void* caller);
    ~Watched();
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
};

}  // namespace vthost::validate::watch

// Expansions of a platform's table of watched functions, each entry
// W(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS), where the platform's
// enum class Call names every SYM: its id, its Function entry, and its
// counting wrapper watched_SYM, which counts the call (when COUNTS holds)
// and calls on to the original.
#define WATCHED_CALL_ID(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) SYM,
#define WATCHED_CALL_INFO(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) {#SYM, SHOWN, CallKind::KIND},
#define WATCHED_WRAPPER(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS)                  \
    [[gnu::noinline]] RET watched_##SYM PARAMS                                        \
    {                                                                                 \
        const Watched watched(int(Call::SYM), COUNTS, __builtin_return_address(0));   \
        return originalOf<RET(*) PARAMS>(Call::SYM) ARGS;                             \
    }
