// The functions a real-time audio thread must not call, as the real-time
// watch counts them on Windows: the system's heap, lock, wait, sleep, file
// and kernel-object calls (KERNEL32.dll) and the C runtime's heap and stdio
// (msvcrt.dll), as modules built with a static C++ runtime import them. A
// lock the runtime takes in user space (an uncontended mutex of the
// threads library linked into the module) calls none of them and is not
// seen.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vthost/validate/harness/WatchedCalls.h"

// W(kind, return type, symbol, shown as, (parameters), (arguments), counted when)
#define WATCHED_CALLS(W)                                                                                          \
    W(Heap, LPVOID, HeapAlloc, "HeapAlloc", (HANDLE h, DWORD f, SIZE_T n), (h, f, n), true)                       \
    W(Heap, LPVOID, HeapReAlloc, "HeapReAlloc", (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n), true)      \
    W(Heap, BOOL, HeapFree, "HeapFree", (HANDLE h, DWORD f, LPVOID p), (h, f, p), p != nullptr)                   \
    W(Heap, HLOCAL, LocalAlloc, "LocalAlloc", (UINT f, SIZE_T n), (f, n), true)                                   \
    W(Heap, HLOCAL, LocalFree, "LocalFree", (HLOCAL p), (p), p != nullptr)                                        \
    W(Heap, HGLOBAL, GlobalAlloc, "GlobalAlloc", (UINT f, SIZE_T n), (f, n), true)                                \
    W(Heap, HGLOBAL, GlobalFree, "GlobalFree", (HGLOBAL p), (p), p != nullptr)                                    \
    W(Heap, LPVOID, VirtualAlloc, "VirtualAlloc", (LPVOID a, SIZE_T n, DWORD t, DWORD p), (a, n, t, p), true)     \
    W(Heap, BOOL, VirtualFree, "VirtualFree", (LPVOID a, SIZE_T n, DWORD t), (a, n, t), true)                     \
    W(Heap, void*, malloc, "malloc", (std::size_t n), (n), true)                                                  \
    W(Heap, void*, calloc, "calloc", (std::size_t c, std::size_t n), (c, n), true)                                \
    W(Heap, void*, realloc, "realloc", (void* p, std::size_t n), (p, n), true)                                    \
    W(Heap, void, free, "free", (void* p), (p), p != nullptr)                                                     \
    W(Heap, void*, _aligned_malloc, "_aligned_malloc", (std::size_t n, std::size_t a), (n, a), true)              \
    W(Heap, void, _aligned_free, "_aligned_free", (void* p), (p), p != nullptr)                                   \
    W(Heap, char*, _strdup, "_strdup", (const char* s), (s), true)                                                \
    W(Lock, void, EnterCriticalSection, "EnterCriticalSection", (LPCRITICAL_SECTION c), (c), true)                \
    W(Lock, BOOL, TryEnterCriticalSection, "TryEnterCriticalSection", (LPCRITICAL_SECTION c), (c), true)          \
    W(Lock, void, LeaveCriticalSection, "LeaveCriticalSection", (LPCRITICAL_SECTION c), (c), true)                \
    W(Lock, void, AcquireSRWLockExclusive, "AcquireSRWLockExclusive", (PSRWLOCK l), (l), true)                    \
    W(Lock, void, AcquireSRWLockShared, "AcquireSRWLockShared", (PSRWLOCK l), (l), true)                          \
    W(Lock, BOOLEAN, TryAcquireSRWLockExclusive, "TryAcquireSRWLockExclusive", (PSRWLOCK l), (l), true)           \
    W(Lock, BOOLEAN, TryAcquireSRWLockShared, "TryAcquireSRWLockShared", (PSRWLOCK l), (l), true)                 \
    W(Lock, void, ReleaseSRWLockExclusive, "ReleaseSRWLockExclusive", (PSRWLOCK l), (l), true)                    \
    W(Lock, void, ReleaseSRWLockShared, "ReleaseSRWLockShared", (PSRWLOCK l), (l), true)                          \
    W(Lock, DWORD, WaitForSingleObject, "WaitForSingleObject", (HANDLE h, DWORD t), (h, t), true)                 \
    W(Lock, DWORD, WaitForSingleObjectEx, "WaitForSingleObjectEx", (HANDLE h, DWORD t, BOOL a), (h, t, a), true)  \
    W(Lock, DWORD, WaitForMultipleObjects, "WaitForMultipleObjects", (DWORD n, const HANDLE* h, BOOL w, DWORD t), \
      (n, h, w, t), true)                                                                                         \
    W(Lock, DWORD, WaitForMultipleObjectsEx, "WaitForMultipleObjectsEx",                                          \
      (DWORD n, const HANDLE* h, BOOL w, DWORD t, BOOL a), (n, h, w, t, a), true)                                 \
    W(Lock, DWORD, SignalObjectAndWait, "SignalObjectAndWait", (HANDLE s, HANDLE h, DWORD t, BOOL a),             \
      (s, h, t, a), true)                                                                                         \
    W(Lock, BOOL, SleepConditionVariableCS, "SleepConditionVariableCS",                                           \
      (PCONDITION_VARIABLE v, PCRITICAL_SECTION c, DWORD t), (v, c, t), true)                                     \
    W(Lock, BOOL, SleepConditionVariableSRW, "SleepConditionVariableSRW",                                         \
      (PCONDITION_VARIABLE v, PSRWLOCK l, DWORD t, ULONG f), (v, l, t, f), true)                                  \
    W(Lock, void, WakeConditionVariable, "WakeConditionVariable", (PCONDITION_VARIABLE v), (v), true)             \
    W(Lock, void, WakeAllConditionVariable, "WakeAllConditionVariable", (PCONDITION_VARIABLE v), (v), true)       \
    W(Lock, BOOL, SetEvent, "SetEvent", (HANDLE h), (h), true)                                                    \
    W(Lock, BOOL, ResetEvent, "ResetEvent", (HANDLE h), (h), true)                                                \
    W(Lock, BOOL, ReleaseMutex, "ReleaseMutex", (HANDLE h), (h), true)                                            \
    W(Lock, BOOL, ReleaseSemaphore, "ReleaseSemaphore", (HANDLE h, LONG n, LPLONG p), (h, n, p), true)            \
    W(Sleep, void, Sleep, "Sleep", (DWORD t), (t), true)                                                          \
    W(Sleep, DWORD, SleepEx, "SleepEx", (DWORD t, BOOL a), (t, a), true)                                          \
    W(Sleep, BOOL, SwitchToThread, "SwitchToThread", (), (), true)                                                \
    W(SystemCall, BOOL, ReadFile, "ReadFile", (HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o),           \
      (h, b, n, r, o), true)                                                                                      \
    W(SystemCall, BOOL, WriteFile, "WriteFile", (HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o),        \
      (h, b, n, w, o), true)                                                                                      \
    W(SystemCall, HANDLE, CreateFileA, "CreateFileA",                                                             \
      (LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES t, DWORD c, DWORD f, HANDLE h), (p, a, s, t, c, f, h),   \
      true)                                                                                                       \
    W(SystemCall, HANDLE, CreateFileW, "CreateFileW",                                                             \
      (LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES t, DWORD c, DWORD f, HANDLE h), (p, a, s, t, c, f, h),  \
      true)                                                                                                       \
    W(SystemCall, BOOL, CloseHandle, "CloseHandle", (HANDLE h), (h), true)                                        \
    W(SystemCall, BOOL, FlushFileBuffers, "FlushFileBuffers", (HANDLE h), (h), true)                              \
    W(SystemCall, HANDLE, CreateEventA, "CreateEventA", (LPSECURITY_ATTRIBUTES s, BOOL m, BOOL i, LPCSTR n),      \
      (s, m, i, n), true)                                                                                         \
    W(SystemCall, HANDLE, CreateEventW, "CreateEventW", (LPSECURITY_ATTRIBUTES s, BOOL m, BOOL i, LPCWSTR n),     \
      (s, m, i, n), true)                                                                                         \
    W(SystemCall, HANDLE, CreateSemaphoreA, "CreateSemaphoreA",                                                   \
      (LPSECURITY_ATTRIBUTES s, LONG i, LONG m, LPCSTR n), (s, i, m, n), true)                                    \
    W(SystemCall, HANDLE, CreateSemaphoreW, "CreateSemaphoreW",                                                   \
      (LPSECURITY_ATTRIBUTES s, LONG i, LONG m, LPCWSTR n), (s, i, m, n), true)                                   \
    W(SystemCall, HANDLE, CreateMutexA, "CreateMutexA", (LPSECURITY_ATTRIBUTES s, BOOL o, LPCSTR n), (s, o, n),   \
      true)                                                                                                       \
    W(SystemCall, HANDLE, CreateMutexW, "CreateMutexW", (LPSECURITY_ATTRIBUTES s, BOOL o, LPCWSTR n), (s, o, n),  \
      true)                                                                                                       \
    W(SystemCall, void, OutputDebugStringA, "OutputDebugStringA", (LPCSTR s), (s), true)                          \
    W(SystemCall, int, _read, "_read", (int fd, void* b, unsigned n), (fd, b, n), true)                           \
    W(SystemCall, int, _write, "_write", (int fd, const void* b, unsigned n), (fd, b, n), true)                   \
    W(SystemCall, int, _close, "_close", (int fd), (fd), true)                                                    \
    W(SystemCall, FILE*, fopen, "fopen", (const char* p, const char* m), (p, m), true)                            \
    W(SystemCall, int, fclose, "fclose", (FILE * f), (f), true)                                                   \
    W(SystemCall, std::size_t, fread, "fread", (void* b, std::size_t s, std::size_t n, FILE* f), (b, s, n, f),    \
      true)                                                                                                       \
    W(SystemCall, std::size_t, fwrite, "fwrite", (const void* b, std::size_t s, std::size_t n, FILE* f),          \
      (b, s, n, f), true)                                                                                         \
    W(SystemCall, int, fflush, "fflush", (FILE * f), (f), true)                                                   \
    W(SystemCall, int, fputs, "fputs", (const char* s, FILE* f), (s, f), true)                                    \
    W(SystemCall, int, fputc, "fputc", (int c, FILE* f), (c, f), true)                                            \
    W(SystemCall, int, puts, "puts", (const char* s), (s), true)                                                  \
    W(SystemCall, char*, fgets, "fgets", (char* s, int n, FILE* f), (s, n, f), true)                              \
    W(SystemCall, int, vprintf, "vprintf", (const char* f, va_list a), (f, a), true)                              \
    W(SystemCall, int, vfprintf, "vfprintf", (FILE * s, const char* f, va_list a), (s, f, a), true)

namespace vthost::validate::watch {

namespace {

// Ids run from 0 in the order of the list, then the two variadic functions, whose wrappers are
// written by hand below. Count must stay last, since its value is the number of ids. The enum is
// scoped, so enumerators such as malloc and printf do not clash with the functions of the same
// name.
enum class Call : int {
    WATCHED_CALLS(WATCHED_CALL_ID) printf, fprintf, Count
};
constexpr int kCalls = int(Call::Count);

// Row i describes id i, so the two rows written by hand must keep the order printf, fprintf that
// Call gives them. Swapped, each one's calls would be reported under the other's name.
constexpr Function kFunctions[kCalls] = {
    WATCHED_CALLS(WATCHED_CALL_INFO){"printf", "printf", CallKind::SystemCall},
    {"fprintf", "fprintf", CallKind::SystemCall}};

// One wrapper per list entry. For HeapFree this makes watched_HeapFree(h, f, p), which counts the
// call when p is not null, then calls the original as BOOL(*)(HANDLE, DWORD, LPVOID) with the same
// arguments. The lists spell no calling convention, which relies on x64, where WINAPI and the
// default convention are the same.
WATCHED_CALLS(WATCHED_WRAPPER)

// The v-form of a variadic original, from the module that holds it.
void* sibling(Call call, const char* name)
{
    // Stays null unless the lookup succeeds.
    HMODULE module = nullptr;
    // With the FROM_ADDRESS flag the name parameter takes an address inside the module instead of
    // a string, hence the cast. UNCHANGED_REFCOUNT leaves the module's load count alone, so there
    // is no handle to free afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(original(int(call))), &module))
        return nullptr;
    // Null when the module exports no function of that name; the two callers turn that into a
    // result of -1.
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

// A variadic function cannot hand its arguments on to another variadic one, so the call continues
// through the v-form, which takes them as a va_list. The v-form is called by the address sibling
// finds, not through an import slot.
[[gnu::noinline]] int watched_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Built before sibling runs, so that watched functions the lookup may reach fall inside this
    // call and are not counted as calls of their own.
    const Watched watched(int(Call::printf), true, __builtin_return_address(0));
    const auto v = reinterpret_cast<int (*)(const char*, va_list)>(sibling(Call::printf, "vprintf"));
    // -1 is how printf itself reports an error. The result is kept in a variable because va_end
    // has to run on both paths before the return.
    const int written = v != nullptr ? v(format, arguments) : -1;
    va_end(arguments);
    return written;
}

// Works as watched_printf does, with one more reason to take the v-form from the original's own
// module: a FILE belongs to the C runtime that opened it, and another runtime's vfprintf could not
// use the stream.
[[gnu::noinline]] int watched_fprintf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const Watched watched(int(Call::fprintf), true, __builtin_return_address(0));
    // Asks with fprintf's id, not printf's, so the module searched is the one that holds the
    // fprintf this call would have reached.
    const auto v = reinterpret_cast<int (*)(FILE*, const char*, va_list)>(sibling(Call::fprintf, "vfprintf"));
    const int written = v != nullptr ? v(stream, format, arguments) : -1;
    va_end(arguments);
    return written;
}

// Where a thread's watch state is kept: a TLS slot of the system's, which
// reads without allocating (the compiler's thread_local may allocate on a
// thread's first use).
const DWORD g_stateSlot = TlsAlloc();

// Lowers ASCII letters only, whatever the locale: "C:\Windows" becomes "c:\windows", and bytes
// outside A to Z, such as those of accented letters, stay as they are. The argument is a copy, so
// the caller's string is untouched.
std::string lower(std::string text)
{
    for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// The Windows folder in lower case with a backslash at the end, or "" when the system does not
// give it. The backslash keeps the prefix test in isRuntime to whole folder names: "c:\windows\"
// does not match "c:\windowsapps\a.dll".
std::string systemFolder()
{
    char path[MAX_PATH];
    // On success this is the length without the terminator. When the buffer is too small it is the
    // size needed, and 0 means failure, so both ends of the range are tested before path is read.
    const UINT length = GetWindowsDirectoryA(path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : lower(std::string(path, length)) + "\\";
}

}  // namespace

const Function* functions() { return kFunctions; }
int functionCount() { return kCalls; }

// Every id in the table has a wrapper here; Count and numbers outside the enum give null.
void* wrapperOf(int id)
{
    switch (Call(id)) {
// The list expands to one case per entry, so a function added to WATCHED_CALLS is covered at once,
// while one added by hand to Call needs its own case below.
#define WRAPPER_OF(KIND, RET, SYM, SHOWN, PARAMS, ARGS, COUNTS) \
    case Call::SYM: return reinterpret_cast<void*>(&watched_##SYM);
        WATCHED_CALLS(WRAPPER_OF)
    case Call::printf: return reinterpret_cast<void*>(&watched_printf);
    case Call::fprintf: return reinterpret_cast<void*>(&watched_fprintf);
    // Named instead of covered by a default label, so that a compiler warning about unhandled
    // enumerators can still point at a forgotten one.
    case Call::Count: break;
    }
    return nullptr;
}

// The loader has already put the resolved function's address in the slot, so it can be called as
// it is, and no lookup by id is needed. If something had redirected the slot earlier, calls still
// pass through it.
void* originalFor(int, void* slotHeld) { return slotHeld; }

// The system's libraries: everything under the Windows folder.
bool isRuntime(const std::string& path)
{
    // Worked out once, on the first call; later calls only lower their path and compare.
    // Initialisation of a local static is guarded, so threads may arrive here together.
    static const std::string folder = systemFolder();
    // rfind from position 0 is a test for a prefix. The check for an empty folder matters because
    // an empty string is a prefix of every path: without it, a failed systemFolder would make all
    // modules runtimes, and patchesModule would then refuse every one.
    return !folder.empty() && lower(path).rfind(folder, 0) == 0;
}

// The exact opposite of isRuntime, unlike on POSIX, where some runtimes are patched too. A runtime
// library that lies outside the Windows folder, such as one shipped beside a plugin, is therefore
// patched, and is not looked through as a caller.
bool patchesModule(const std::string& path) { return !isRuntime(path); }

// Skips no frames, so the innermost entries belong to the capture itself. The null says that no
// hash of the stack is wanted. max must not be negative, since the conversion to DWORD would turn
// it into a huge count.
int captureFrames(void** frames, int max) { return RtlCaptureStackBackTrace(0, DWORD(max), frames, nullptr); }

// Nothing to load first: the capture function is in a system library that is already part of the
// process.
void prepareFrames() {}

// Unique among running threads only; the system may give the number to a new thread once this one
// has ended.
uint64_t threadId() { return GetCurrentThreadId(); }

// The slot's calls set the thread's last error, which the watched call's
// caller may read: kept.
unsigned threadState()
{
    // TlsGetValue clears the last error even when it succeeds. If a watched ReadFile had left
    // ERROR_IO_PENDING, a read of the state after it would otherwise make its caller see no error
    // at all.
    const DWORD error = GetLastError();
    // The slot holds the number itself in the bits of a pointer, not the address of anything. A
    // thread that has never stored a state reads null, which becomes 0.
    const unsigned state = unsigned(reinterpret_cast<uintptr_t>(TlsGetValue(g_stateSlot)));
    SetLastError(error);
    return state;
}

// Keeps the last error for the same reason as threadState, so a wrapper may call it on either side
// of the original.
void setThreadState(unsigned state)
{
    const DWORD error = GetLastError();
    // A state of 3 is stored as the pointer value 3 and comes back as 3. Nothing is allocated, so
    // nothing has to be freed when the thread ends.
    TlsSetValue(g_stateSlot, reinterpret_cast<void*>(uintptr_t(state)));
    SetLastError(error);
}

}  // namespace vthost::validate::watch
