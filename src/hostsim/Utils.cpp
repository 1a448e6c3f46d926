/*
 * Implements the utils callback table and the work behind it. A call through the table finds the
 * current Host, and handle calls go on to that host's handles. Maths calls bump a per-function
 * counter before the std:: function gives the result. Text calls pass the current OutData along,
 * so that the copy can tell whether its destination lies in returnMessage; if so the write is cut
 * to fit, otherwise the plain C function does it. Null arguments, failed formats and overflows go
 * to the violation log, and a text write that completes is also kept as a TextCall.
 */
#include "hostsim/Utils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"

namespace hostsim {

namespace {

// Bytes left in returnMessage from dest on, or 0 when dest lies outside it.
std::size_t returnMessageRoom(const char* dest, const OutData* out)
{
    // A result of 0 means the destination is not in returnMessage, and callers then use the plain
    // C function. The range is half open: the last byte of the buffer gives 1, the address just
    // past it gives 0.
    if (out == nullptr) return 0;
    const char* begin = out->returnMessage;
    const char* end = begin + sizeof out->returnMessage;
    if (dest < begin || dest >= end) return 0;
    return std::size_t(end - dest);
}

// Keeps log lines short: 40 bytes pass unchanged, 41 become the first 40 plus "...".
std::string excerpt(const std::string& text)
{
    constexpr std::size_t kShown = 40;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

}  // namespace

const char* mathFunctionName(MathFunction function)
{
    switch (function) {
    case MathFunction::Ceil: return "ceil";
    case MathFunction::Cos: return "cos";
    case MathFunction::Log10: return "log10";
    case MathFunction::Pow: return "pow";
    case MathFunction::Sin: return "sin";
    case MathFunction::Sqrt: return "sqrt";
    case MathFunction::Tan: return "tan";
    }
    return "?";
}

// The uint64_t(0) start value sets the type of the sum; a plain 0 would add up in int.
uint64_t UtilsCalls::mathTotal() const { return std::accumulate(math_.begin(), math_.end(), uint64_t(0)); }

void UtilsCalls::reset()
{
    math_.fill(0);
    text_.clear();
}

// Measures the text first, then writes it. The result is the full formatted length even when the
// stored text was cut, as with the C library's sprintf; null arguments give -1 and a failed format
// gives the negative length. Neither failure adds a TextCall.
int32_t UtilsCalls::formatInto(char* dest, const OutData* out, const char* format, va_list args)
{
    if (dest == nullptr || format == nullptr) {
        log_.record(ViolationKind::BadArgument, dest == nullptr ? "sprintf into a null destination"
                                                                : "sprintf with a null format");
        return -1;
    }
    std::size_t room = returnMessageRoom(dest, out);
    va_list measure;
    // Measuring uses up a va_list, so it works on a copy and leaves args fresh for the real
    // formatting below.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        log_.record(ViolationKind::BadArgument, "sprintf format \"" + excerpt(format) +
                                                    "\" could not be formatted");
        if (room != 0) dest[0] = '\0';
        return length;
    }
    if (room == 0) {
        std::vsprintf(dest, format, args);
    } else {
        // Formatting into a temporary reads every argument before dest changes, so an argument may
        // itself point into returnMessage. The extra byte holds the terminator, which the resize
        // then drops.
        std::string text(std::size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(std::size_t(length));
        // The terminator needs a byte too: with 10 bytes of room, 9 characters fit, while 10 count
        // as an overflow and are cut to 9.
        if (text.size() >= room) {
            log_.record(ViolationKind::MessageOverflow,
                        "sprintf of " + std::to_string(text.size() + 1) + " bytes into returnMessage (" +
                            std::to_string(room) + " bytes of room): \"" + excerpt(text) + "\"");
            text.resize(room - 1);
        }
        std::memcpy(dest, text.c_str(), text.size() + 1);
    }
    // The text is read back from dest, so it shows what was stored after any cut, not what was
    // asked for.
    text_.push_back(TextCall{TextCall::Kind::Sprintf, dest, room != 0, dest});
    return length;
}

// Returns dest in every case, as strcpy does; a null argument is logged and leaves memory and the
// TextCall list untouched.
char* UtilsCalls::copyInto(char* dest, const OutData* out, const char* src)
{
    if (dest == nullptr || src == nullptr) {
        log_.record(ViolationKind::BadArgument,
                    dest == nullptr ? "strcpy into a null destination" : "strcpy from a null source");
        return dest;
    }
    std::size_t room = returnMessageRoom(dest, out);
    if (room == 0) {
        std::strcpy(dest, src);
    } else {
        std::size_t length = std::strlen(src);
        if (length >= room) {
            log_.record(ViolationKind::MessageOverflow,
                        "strcpy of " + std::to_string(length + 1) + " bytes into returnMessage (" +
                            std::to_string(room) + " bytes of room): \"" + excerpt(src) + "\"");
            length = room - 1;
        }
        // memmove allows src to overlap dest within returnMessage. The overflow above is logged
        // first, while src still holds its original text.
        std::memmove(dest, src, length);
        dest[length] = '\0';
    }
    text_.push_back(TextCall{TextCall::Kind::Strcpy, dest, room != 0, dest});
    return dest;
}

namespace {

// The C library's own functions, so results are those of std:: in any caller.
template <MathFunction F>
void count(const char* name)
{
    requireCurrentHost(name).utilsCalls().countMath(F);
}

VtHandle utilNewHandle(uint64_t size) { return requireCurrentHost("newHandle").handles().newHandle(size); }
void* utilLockHandle(VtHandle h) { return requireCurrentHost("lockHandle").handles().lock(h); }
void utilUnlockHandle(VtHandle h) { requireCurrentHost("unlockHandle").handles().unlock(h); }
void utilDisposeHandle(VtHandle h) { requireCurrentHost("disposeHandle").handles().dispose(h); }
uint64_t utilGetHandleSize(VtHandle h) { return requireCurrentHost("getHandleSize").handles().size(h); }

double utilCeil(double x) { count<MathFunction::Ceil>("ceil"); return std::ceil(x); }
double utilCos(double x) { count<MathFunction::Cos>("cos"); return std::cos(x); }
double utilLog10(double x) { count<MathFunction::Log10>("log10"); return std::log10(x); }
double utilPow(double x, double y) { count<MathFunction::Pow>("pow"); return std::pow(x, y); }
double utilSin(double x) { count<MathFunction::Sin>("sin"); return std::sin(x); }
double utilSqrt(double x) { count<MathFunction::Sqrt>("sqrt"); return std::sqrt(x); }
double utilTan(double x) { count<MathFunction::Tan>("tan"); return std::tan(x); }

int32_t utilSprintf(char* dest, const char* format, ...)
{
    Host& host = requireCurrentHost("sprintf");
    va_list args;
    va_start(args, format);
    // The result is held in a variable so that va_end runs before returning, in the same function
    // as va_start.
    int32_t result = host.utilsCalls().formatInto(dest, currentOutData(), format, args);
    va_end(args);
    return result;
}

char* utilStrcpy(char* dest, const char* src)
{
    return requireCurrentHost("strcpy").utilsCalls().copyInto(dest, currentOutData(), src);
}

// The entries are positional and must follow the member order of UtilCallbacks. Swapping two of
// the same signature, such as utilCos and utilSin, would still compile.
constexpr UtilCallbacks kUtilCallbacks = {
    utilNewHandle, utilLockHandle, utilUnlockHandle, utilDisposeHandle, utilGetHandleSize,
    utilCeil,      utilCos,        utilLog10,        utilPow,           utilSin,
    utilSqrt,      utilTan,        utilSprintf,      utilStrcpy,
};

}  // namespace

const UtilCallbacks* utilCallbacks() { return &kUtilCallbacks; }

}  // namespace hostsim
