/*
 * Counts watched calls during AudioRender by pointing modules' imports at wrappers. The
 * RealtimeWatch constructor looks up the real functions, sorts loaded modules into address ranges
 * by role, registers watchRenders, patches the imports and switches g_on last. watchRenders arms
 * the rendering thread for the length of each render; a wrapper called meanwhile builds a Watched,
 * which hands the call to record to be charged to the effect or the host, and then calls the real
 * function. The counts in g_seen carry no lock, so report() belongs between renders, not beside
 * one on another thread.
 */
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "hostsim/CommandObservers.h"
#include "vthost/validate/harness/ImportSlots.h"
#include "vthost/validate/harness/RealtimeWatch.h"
#include "vthost/validate/harness/WatchedCalls.h"

namespace vthost::validate {

namespace {

// One value per watched function, in the order of the two lists, with Count last. The values index
// kInfo, g_original and the counters in Seen.
enum class Call : int {
#define CALL_ID(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) SYM,
#define HAND_ID(KIND, SYM, SHOWN) SYM,
    WATCHED_CALLS(CALL_ID) WATCHED_BY_HAND(HAND_ID) Count
};
constexpr int kCalls = int(Call::Count);

struct CallInfo {
    const char* symbol;
    const char* shown;
    CallKind kind;
};
// Expands the same lists in the same order as Call, so that kInfo[int(call)] describes call; a
// different order here would put counts under wrong names.
constexpr CallInfo kInfo[kCalls] = {
#define CALL_INFO(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) {#SYM, SHOWN, CallKind::KIND},
#define HAND_INFO(KIND, SYM, SHOWN) {#SYM, SHOWN, CallKind::KIND},
    WATCHED_CALLS(CALL_INFO) WATCHED_BY_HAND(HAND_INFO)};

// Where code lies: the effect's module, a runtime library the watch looks
// through, or any other module (the host's).
enum class Role { Effect, Runtime, Host };

// Half open: start belongs to the module, end does not.
struct Range {
    uintptr_t start, end;
    Role role;
};

// An effect frame further out than this many frames is not found.
constexpr int kMaxFrames = 48;
constexpr int kMaxRanges = 1024;

// What the watch has seen; written only on the watching thread while it is armed.
struct Seen {
    int64_t effect[kCalls];
    int64_t host[kCalls];
    int64_t renders;
    bool hasFirst;
    Call first;
    // Return addresses, innermost first: through entries of runtime code, then effectFrames
    // entries of the effect's.
    uintptr_t frames[kMaxFrames];
    int through;       // frames before the effect's
    int effectFrames;  // the effect's, after them
};

Seen g_seen;
Range g_ranges[kMaxRanges];
int g_rangeCount = 0;
// The real functions by Call; null where the linker knows no such symbol, which then gets no
// wrapper.
void* g_original[kCalls];
// Stored last when a watch starts, so that a thread that reads true also sees g_thread and the
// ranges filled in.
std::atomic<bool> g_on{false};
pthread_t g_thread;

// Calls under way on this thread that the wrappers saw (the ones inside
// them are not counted), and whether this thread's AudioRender is under way.
thread_local int tDepth = 0;
thread_local bool tArmed = false;

// An address in no known range counts as Runtime: it is looked through, and charged to neither
// side.
Role roleOf(uintptr_t address)
{
    for (int i = 0; i < g_rangeCount; ++i)
        if (address >= g_ranges[i].start && address < g_ranges[i].end) return g_ranges[i].role;
    return Role::Runtime;
}

// Finds the wrapper's caller in a backtrace, which begins with the watch's own frames; everything
// before that place is the watch itself. -1 when the caller is not in it.
int placeOf(void* const* frames, int count, uintptr_t caller)
{
    for (int i = 0; i < count; ++i)
        if (uintptr_t(frames[i]) == caller) return i;
    return -1;
}

// Charges one call by walking outward from caller. Runtime then Effect counts for the effect;
// Runtime, Host, Effect counts for the host, as a callback the effect made; Runtime then Host
// alone counts for nobody.
void record(Call call, uintptr_t caller)
{
    void* frames[kMaxFrames];
    int count = 0, from = 0, effectAt = 0;
    // A caller inside the effect settles the matter without a stack walk, which keeps the common
    // case cheap.
    if (roleOf(caller) != Role::Effect) {
        count = backtrace(frames, kMaxFrames);
        from = placeOf(frames, count, caller);
        if (from < 0) return;
        Role decided = Role::Runtime;
        effectAt = -1;
        for (int i = from; i < count && effectAt < 0; ++i) {
            const Role r = roleOf(uintptr_t(frames[i]));
            if (r == Role::Runtime) continue;
            // The first frame that is not runtime code decides; the loop goes on only to learn
            // whether the effect is further out.
            if (decided == Role::Runtime) decided = r;
            if (r == Role::Effect) effectAt = i;
        }
        // Host code with no effect code further out is the host's own
        // (around the entry point), no callback of the effect's.
        if (effectAt < 0) return;
        if (decided == Role::Host) {
            ++g_seen.host[int(call)];
            return;
        }
    }
    ++g_seen.effect[int(call)];
    if (g_seen.hasFirst) return;
    // Zero means the walk was skipped above. The first call needs its frames all the same, so they
    // are taken now, once per watch.
    if (count == 0) {
        count = backtrace(frames, kMaxFrames);
        from = std::max(placeOf(frames, count, caller), 0);
        effectAt = from;
    }
    // With the caller at 3 in a runtime library, the effect at 4 and 5 and the host at 6, from is
    // 3, effectAt 4 and end 6: through becomes 1 and effectFrames 2.
    int end = effectAt;
    while (end < count && roleOf(uintptr_t(frames[end])) == Role::Effect) ++end;
    g_seen.hasFirst = true;
    g_seen.first = call;
    g_seen.through = effectAt - from;
    g_seen.effectFrames = end - effectAt;
    for (int i = from; i < end; ++i) g_seen.frames[i - from] = uintptr_t(frames[i]);
}

// Counts a call from caller when counted holds, outside any other watched call.
class Watched {
public:
    // The depth goes up for every call, counted or not, and before record runs. Calls nested in
    // this one, and those backtrace makes inside record, therefore find it above zero and are left
    // out.
    Watched(Call call, bool counted, void* caller)
    {
        if (tDepth++ == 0 && counted && tArmed) record(call, uintptr_t(caller));
    }
    ~Watched() { --tDepth; }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
};

// F must be the function's exact type: the table holds plain pointers, so the compiler cannot
// check it.
template <class F>
F original(Call call)
{
    return reinterpret_cast<F>(g_original[int(call)]);
}

// Must stay out of line, so that its return address lies in the module that made the call. The
// Watched object lives until the real function has returned, which covers the calls made inside
// it.
#define WRAPPER(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS)                   \
    [[gnu::noinline]] RET watched_##SYM PARAMS                                 \
    {                                                                          \
        const Watched watched(Call::SYM, COUNTS, __builtin_return_address(0)); \
        return original<RET(*) PARAMS>(Call::SYM) ARGS;                        \
    }
WATCHED_CALLS(WRAPPER)

// A mode follows the flags only when they create a file.
mode_t modeOf(int flags, va_list arguments)
{
    // O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared; testing for any bit
    // would read a mode that a plain directory open never passed.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

[[gnu::noinline]] int watched_open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const Watched watched(Call::open, true, __builtin_return_address(0));
    // Without a creating flag mode is 0 here, and open ignores it.
    return original<int (*)(const char*, int, ...)>(Call::open)(path, flags, mode);
}

[[gnu::noinline]] int watched_openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const Watched watched(Call::openat, true, __builtin_return_address(0));
    return original<int (*)(int, const char*, int, ...)>(Call::openat)(folder, path, flags, mode);
}

[[gnu::noinline]] int watched_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const Watched watched(Call::printf, true, __builtin_return_address(0));
    // Variable arguments cannot be handed on to printf itself, so the call goes through vprintf's
    // original while it is counted as printf.
    const int written = original<int (*)(const char*, va_list)>(Call::vprintf)(format, arguments);
    va_end(arguments);
    return written;
}

[[gnu::noinline]] int watched_fprintf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const Watched watched(Call::fprintf, true, __builtin_return_address(0));
    const int written = original<int (*)(FILE*, const char*, va_list)>(Call::vfprintf)(stream, format, arguments);
    va_end(arguments);
    return written;
}

// syscall passes on six arguments whatever the call takes, as the C
// library's own does; a futex call counts as a lock operation.
[[gnu::noinline]] long watched_syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& v : a) v = va_arg(arguments, long);
    va_end(arguments);
    // Only the counter differs for a futex: the call still goes out through syscall's original.
    const Watched watched(number == SYS_futex ? Call::futex : Call::syscall, true, __builtin_return_address(0));
    return original<long (*)(long, ...)>(Call::syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

void* wrapperOf(Call call)
{
    switch (call) {
#define WRAPPER_OF(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) \
    case Call::SYM: return reinterpret_cast<void*>(&watched_##SYM);
        WATCHED_CALLS(WRAPPER_OF)
    case Call::open: return reinterpret_cast<void*>(&watched_open);
    case Call::openat: return reinterpret_cast<void*>(&watched_openat);
    case Call::printf: return reinterpret_cast<void*>(&watched_printf);
    case Call::fprintf: return reinterpret_cast<void*>(&watched_fprintf);
    case Call::syscall: return reinterpret_cast<void*>(&watched_syscall);
    // futex is a name for counting only; no function is replaced under it, so it yields null.
    case Call::futex:
    case Call::Count: break;
    }
    return nullptr;
}

// The wrappers call on through the original a symbol has for every module:
// the definition the dynamic linker finds first (a sanitizer's, where one
// intercepts it).
void* replacementOf(const char* symbol)
{
    // A symbol without an original gets no wrapper, since the wrapper would have nothing to call.
    for (int i = 0; i < kCalls; ++i)
        if (std::strcmp(symbol, kInfo[i].symbol) == 0) return g_original[i] != nullptr ? wrapperOf(Call(i)) : nullptr;
    return nullptr;
}

// Compares the start of the file name after the last slash: "/usr/lib/libc.so.6" matches
// "libc.so", "/usr/lib/libcurl.so" does not.
bool named(const std::string& path, std::initializer_list<const char*> prefixes)
{
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* prefix : prefixes)
        if (file.rfind(prefix, 0) == 0) return true;
    return false;
}

// The C library, the dynamic linker and a sanitizer's runtime make their
// own calls as they must; every other module's calls are watched.
bool patchModule(const std::string& path)
{
    return !named(path, {"libc.so", "ld-linux", "linux-vdso", "libasan", "libtsan", "libubsan", "liblsan"});
}

// Wider than the list in patchModule: libstdc++, for one, has its calls watched, yet is looked
// through to find who called it.
bool isRuntime(const std::string& path)
{
    return named(path, {"libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux", "linux-vdso", "libasan",
                        "libtsan", "libubsan", "liblsan", "libpthread", "libdl.so", "librt.so"});
}

// Runs around each command. The phase before arms the thread and counts the render, the other one
// disarms it, so host code between commands goes uncounted.
void watchRenders(hostsim::CommandPhase phase, int32_t command, const InData&, const OutData&)
{
    if (command != CmdAudioRender || !g_on.load() || !pthread_equal(pthread_self(), g_thread)) return;
    if (phase == hostsim::CommandPhase::Before) ++g_seen.renders;
    tArmed = phase == hostsim::CommandPhase::Before;
}

}  // namespace

const char* callKindName(CallKind kind)
{
    switch (kind) {
    case CallKind::Heap: return "heap";
    case CallKind::Lock: return "lock";
    case CallKind::Sleep: return "sleep";
    case CallKind::SystemCall: return "blocking system call";
    }
    return "?";
}

struct RealtimeWatch::Patch {
    ImportPatch imports{replacementOf, patchModule};
};

RealtimeWatch::RealtimeWatch(const void* effectCode)
{
    if (g_on.load()) {
        problem_ = "another real-time watch is on in this process";
        return;
    }
    // The first backtrace loads the unwinder: not inside a watched call.
    void* frames[2];
    backtrace(frames, 2);
    // Must come before the patch is made, because replacementOf consults this table to choose
    // wrappers.
    for (int i = 0; i < kCalls; ++i) g_original[i] = dlsym(RTLD_DEFAULT, kInfo[i].symbol);
    g_rangeCount = 0;
    bool found = false;
    for (const LoadedModule& m : loadedModules()) {
        if (g_rangeCount == kMaxRanges) break;
        const bool effect = uintptr_t(effectCode) >= m.start && uintptr_t(effectCode) < m.end;
        if (effect && m.path.empty()) {
            problem_ = "the effect is linked into this program, whose calls cannot be told from the host's";
            return;
        }
        found = found || effect;
        // The effect's module keeps its role even if its file name looks like a runtime library's.
        g_ranges[g_rangeCount++] = {m.start, m.end, effect ? Role::Effect : isRuntime(m.path) ? Role::Runtime : Role::Host};
    }
    if (!found) {
        problem_ = "the effect's entry point lies in no loaded module";
        return;
    }
    // Counts start from zero before the observer or a wrapper can touch them.
    std::memset(&g_seen, 0, sizeof g_seen);
    g_thread = pthread_self();
    hostsim::addCommandObserver(watchRenders);
    patch_ = new Patch;
    problem_ = patch_->imports.problem();
    // Last, when all that the observer reads is in place.
    g_on.store(true);
}

RealtimeWatch::~RealtimeWatch()
{
    // Counting stops before the patch is taken down. tArmed is per thread, so this clears only the
    // destroying thread's flag.
    g_on.store(false);
    tArmed = false;
    delete patch_;
}

WatchReport RealtimeWatch::report() const
{
    WatchReport r;
    r.renders = g_seen.renders;
    // Goes through the table once per kind, which groups the entries. Symbols that share a shown
    // name become one entry: counts of 3 and 2 are reported as 5.
    const auto add = [](std::vector<CallCount>& to, const int64_t* counts) {
        for (CallKind kind : {CallKind::Heap, CallKind::Lock, CallKind::Sleep, CallKind::SystemCall})
            for (int i = 0; i < kCalls; ++i) {
                if (kInfo[i].kind != kind || counts[i] == 0) continue;
                bool merged = false;
                for (CallCount& c : to)
                    if (std::strcmp(c.shown, kInfo[i].shown) == 0) merged = (c.count += counts[i], true);
                if (!merged) to.push_back({kInfo[i].shown, kind, counts[i]});
            }
    };
    add(r.effect, g_seen.effect);
    add(r.host, g_seen.host);
    if (g_seen.hasFirst) {
        r.firstCall = kInfo[int(g_seen.first)].shown;
        const uintptr_t* frames = g_seen.frames;
        // Splits the stored frames: with through 1 and effectFrames 2, the first goes to
        // firstThrough and the next two to firstEffectFrames.
        const uintptr_t* effect = frames + g_seen.through;
        r.firstThrough.assign(frames, effect);
        r.firstEffectFrames.assign(effect, effect + g_seen.effectFrames);
    }
    return r;
}

}  // namespace vthost::validate
