// The time limit the validator's tests give a fixture that never answers.
// Long enough for the cases around it, which do answer, to start their
// process and finish on a loaded machine (wine and the sanitizers start a
// process slowly), short enough to wait for the one that hangs.
#pragma once

#include <cstdio>
#include <string>

namespace validatetest {

#if defined(_WIN32)
inline constexpr double kHangLimit = 6.0;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kHangLimit = 3.0;
#else
inline constexpr double kHangLimit = 2.0;
#endif

// How the validator says a case's process gave no answer in that limit.
inline std::string noAnswerInTheLimit()
{
    char text[64];
    std::snprintf(text, sizeof text, "no answer in %g s: the case's process was stopped", kHangLimit);
    return text;
}

}  // namespace validatetest
