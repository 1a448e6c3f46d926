// What the effect does inside AudioRender that a real-time audio thread
// must not: while a RealtimeWatch lives, the calls every module but the
// system's own libraries makes to the platform's watched functions (heap,
// locks, sleeps, blocking system calls: WatchedCallsPosix.h,
// WatchedCallsWindows.cpp) go through counting wrappers (ImportSlots.h),
// which count only on the thread that sends AudioRender and only while the
// entry point runs. A call is the effect's own when, from its caller
// outward past the runtime libraries (the C and C++ runtimes, the unwinder,
// a sanitizer, the system's libraries), the first code is the effect's; it
// is the host's, done on the effect's behalf, when that first code is the
// host's and the effect's is further out (a host callback the effect
// made). Calls inside a watched call are not counted again. Calls a
// library makes within itself (the C library's own allocations behind
// fopen, a runtime linked into the effect calling its own functions) are
// not seen, only the calls out of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vthost::validate {

enum class CallKind { Heap, Lock, Sleep, SystemCall };
// "heap", "lock", "sleep", "blocking system call".
const char* callKindName(CallKind kind);

// The watched functions of kind, by the names messages give them:
// "nanosleep, clock_nanosleep, usleep".
std::string watchedFunctions(CallKind kind);

struct CallCount {
    const char* shown;  // "operator new", "pthread_mutex_lock"
    CallKind kind;
    int64_t count;
};

struct WatchReport {
    int64_t renders = 0;            // AudioRenders watched
    std::vector<CallCount> effect;  // the effect's own calls, by kind then name; none counted are left out
    std::vector<CallCount> host;    // the host's on the effect's behalf
    // The effect's first own call: its name, the return addresses in the
    // runtime libraries it went through (none when the effect called it
    // itself), then those in the effect's code, innermost first.
    const char* firstCall = nullptr;
    std::vector<uintptr_t> firstThrough;
    std::vector<uintptr_t> firstEffectFrames;
};

class RealtimeWatch {
public:
    // The effect is the module holding effectCode (its entry point). One
    // at a time.
    explicit RealtimeWatch(const void* effectCode);
    ~RealtimeWatch();
    RealtimeWatch(const RealtimeWatch&) = delete;
    RealtimeWatch& operator=(const RealtimeWatch&) = delete;

    // Why nothing is watched, "" when the watch is on.
    const std::string& problem() const { return problem_; }
    WatchReport report() const;

private:
    struct Patch;
    Patch* patch_ = nullptr;
    std::string problem_;
};

}  // namespace vthost::validate
