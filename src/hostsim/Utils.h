// The utils callback table (InData utils): handles, maths and text. Every
// call goes to the current Host; maths calls are counted per function and
// text calls recorded. sprintf and strcpy behave as the C library's, except
// that a write into the current OutData's returnMessage is bounded to the
// buffer and an overflow is recorded instead of corrupting memory.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

enum class MathFunction { Ceil, Cos, Log10, Pow, Sin, Sqrt, Tan };
inline constexpr std::size_t kMathFunctionCount = 7;

// "ceil", "cos", ...
const char* mathFunctionName(MathFunction function);

struct TextCall {
    enum class Kind { Sprintf, Strcpy };
    Kind kind;
    const char* dest;
    bool intoReturnMessage;
    std::string text;  // the text as it stands in dest afterwards
};

class UtilsCalls {
public:
    explicit UtilsCalls(ViolationLog& log) : log_(log) {}

    // Calls of one maths function so far.
    uint64_t mathCount(MathFunction function) const { return math_[std::size_t(function)]; }
    // Calls of all maths functions so far.
    uint64_t mathTotal() const;
    // Every sprintf and strcpy call, in order.
    const std::vector<TextCall>& textCalls() const { return text_; }
    void clearTextCalls() { text_.clear(); }
    // Zeroes the maths counts and forgets the text calls.
    void reset();

    // The work behind the table's entries; out is the current command's OutData or null.
    void countMath(MathFunction function) { ++math_[std::size_t(function)]; }
    int32_t formatInto(char* dest, const OutData* out, const char* format, va_list args);
    char* copyInto(char* dest, const OutData* out, const char* src);

private:
    ViolationLog& log_;
    std::array<uint64_t, kMathFunctionCount> math_{};
    std::vector<TextCall> text_;
};

// The table that InData utils points at; every entry reports to the current Host.
const UtilCallbacks* utilCallbacks();

}  // namespace hostsim
