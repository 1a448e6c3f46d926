/*
 * Supplies the POSIX side of the watch: wrappers that count calls of C library and C++ runtime
 * functions and pass them on to the real ones. The two lists in WatchedCallsPosix.h drive the ids,
 * the table of names and the switch in wrapperOf, so an id, its row and its wrapper stay in step.
 * wrapperOf gives the address to put in an import slot, and originalFor finds the function to call
 * on through. The rest answers questions about the platform: which modules are runtimes, which get
 * patched, how a stack is captured and where a thread's state is kept.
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

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "vthost/validate/harness/WatchedCalls.h"
#include "vthost/validate/harness/WatchedCallsPosix.h"

namespace vthost::validate::watch {

namespace {

enum class Call : int {
#define HAND_ID(KIND, SYM, SHOWN) SYM,
    WATCHED_CALLS(WATCHED_CALL_ID) WATCHED_BY_HAND(HAND_ID) Count
};
constexpr int kCalls = int(Call::Count);

// A function's id is its index here, so the rows must follow the order of Call; both expand the
// same two lists in the same order.
constexpr Function kFunctions[kCalls] = {
#define HAND_INFO(KIND, SYM, SHOWN) {#SYM, SHOWN, CallKind::KIND},
    WATCHED_CALLS(WATCHED_CALL_INFO) WATCHED_BY_HAND(HAND_INFO)};

// Constant-initialised, so a read runs no initialiser, and each new thread starts at 0.
thread_local unsigned tState = 0;

WATCHED_CALLS(WATCHED_WRAPPER)

// A mode follows the flags only when they create a file.
mode_t modeOf(int flags, va_list arguments)
{
    // O_TMPFILE contains the O_DIRECTORY bit, so all its bits must match: a plain O_DIRECTORY open
    // would pass a nonzero test and read an argument its caller never gave.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

[[gnu::noinline]] int watched_open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const Watched watched(int(Call::open), true, __builtin_return_address(0));
    return originalOf<int (*)(const char*, int, ...)>(Call::open)(path, flags, mode);
}

[[gnu::noinline]] int watched_openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const Watched watched(int(Call::openat), true, __builtin_return_address(0));
    return originalOf<int (*)(int, const char*, int, ...)>(Call::openat)(folder, path, flags, mode);
}

// printf and fprintf go on as vprintf and vfprintf, whose own wrappers,
// inside theirs, count nothing more.
[[gnu::noinline]] int watched_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const Watched watched(int(Call::printf), true, __builtin_return_address(0));
    const int written = std::vprintf(format, arguments);
    va_end(arguments);
    return written;
}

[[gnu::noinline]] int watched_fprintf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const Watched watched(int(Call::fprintf), true, __builtin_return_address(0));
    const int written = std::vfprintf(stream, format, arguments);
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
    const Watched watched(int(number == SYS_futex ? Call::futex : Call::syscall), true,
                          __builtin_return_address(0));
    // The futex id only labels the count. It has no wrapper of its own, so the call goes on
    // through syscall's original whichever id was counted.
    return originalOf<long (*)(long, ...)>(Call::syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

bool named(const std::string& path, std::initializer_list<const char*> prefixes)
{
    // Only the file name is compared, by prefix: "/lib/libc.so.6" gives "libc.so.6", which starts
    // with "libc.so", while "libcap.so.2" does not.
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* prefix : prefixes)
        if (file.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

const Function* functions() { return kFunctions; }
int functionCount() { return kCalls; }

void* wrapperOf(int id)
{
    switch (Call(id)) {
#define WRAPPER_OF(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) \
    case Call::SYM: return reinterpret_cast<void*>(&watched_##SYM);
        WATCHED_CALLS(WRAPPER_OF)
    case Call::open: return reinterpret_cast<void*>(&watched_open);
    case Call::openat: return reinterpret_cast<void*>(&watched_openat);
    case Call::printf: return reinterpret_cast<void*>(&watched_printf);
    case Call::fprintf: return reinterpret_cast<void*>(&watched_fprintf);
    case Call::syscall: return reinterpret_cast<void*>(&watched_syscall);
    case Call::futex:
    case Call::Count: break;
    }
    return nullptr;
}

// Not what the slot holds, which under lazy binding is the binder's stub:
// called, it would write the slot back.
void* originalFor(int id, void*) { return dlsym(RTLD_DEFAULT, kFunctions[id].symbol); }

bool isRuntime(const std::string& path)
{
    return named(path, {"libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux", "linux-vdso", "libasan",
                        "libtsan", "libubsan", "liblsan", "libpthread", "libdl.so", "librt.so"});
}

bool patchesModule(const std::string& path)
{
    // Shorter than the list in isRuntime: libstdc++, libm and libgcc_s are looked through as
    // callers yet still patched, so a malloc made inside libstdc++ is counted.
    return !named(path, {"libc.so", "ld-linux", "linux-vdso", "libasan", "libtsan", "libubsan", "liblsan"});
}

int captureFrames(void** frames, int max) { return backtrace(frames, max); }

// The first backtrace loads the unwinder.
void prepareFrames()
{
    void* frames[2];
    backtrace(frames, 2);
}

uint64_t threadId() { return uint64_t(pthread_self()); }
unsigned threadState() { return tState; }
void setThreadState(unsigned state) { tState = state; }

}  // namespace vthost::validate::watch
