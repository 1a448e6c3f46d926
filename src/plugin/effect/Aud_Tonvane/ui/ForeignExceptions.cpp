#include "ui/ForeignExceptions.h"

#if defined(_WIN32) && defined(__x86_64__)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr DWORD kMicrosoftCxxException = 0xE06D7363;

}  // namespace

// The scope table's filter: only Microsoft C++ exceptions are stopped here;
// access violations and the like stay the host's.
extern "C" LONG tonvaneForeignExceptionFilter(EXCEPTION_POINTERS* exception, void*)
{
    return exception->ExceptionRecord->ExceptionCode == kMicrosoftCxxException ? EXCEPTION_EXECUTE_HANDLER
                                                                               : EXCEPTION_CONTINUE_SEARCH;
}

namespace tonvane {

// One scope of the system's C-language handler around the call, as a
// Microsoft compiler's __try/__except makes it. The function holds no object
// with a destructor, so the compiler gives it no handler of its own.
__attribute__((noinline)) bool callStoppingForeignExceptions(void (*call)(void* context), void* context)
{
    volatile bool completed = false;
    asm volatile(
        ".Ltonvane_guard_begin:\n\t"
        ".seh_handler __C_specific_handler, @except\n\t"
        ".seh_handlerdata\n\t"
        ".long 1\n\t"
        ".rva .Ltonvane_guard_begin, .Ltonvane_guard_end, tonvaneForeignExceptionFilter, .Ltonvane_guard_end\n\t"
        ".text\n" ::: "memory");
    call(context);
    completed = true;
    asm volatile("nop\n.Ltonvane_guard_end:\n\tnop\n" ::: "memory");
    return completed;
}

}  // namespace tonvane

#else

namespace tonvane {

bool callStoppingForeignExceptions(void (*call)(void* context), void* context)
{
    call(context);
    return true;
}

}  // namespace tonvane

#endif
