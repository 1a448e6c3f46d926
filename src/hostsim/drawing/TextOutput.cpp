/*
 * Turns finite floats into text that reads back as the same value, and writes finished text to
 * disk byte for byte, answering false with a message on failure.
 */
#include "hostsim/drawing/TextOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace hostsim::drawing {

std::string formatNumber(float value)
{
    if (!std::isfinite(value)) return "null";
    if (value == 0.0f) return "0";  // also for -0
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so its end pointer marks where the text stops.
    return std::string(buffer, result.ptr);
}

bool writeTextFile(const std::string& path, const std::string& content, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr) *error = "cannot open " + path + " for writing";
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Buffered output may fail only at the close, which also has to happen after a failed write.
    const bool closed = std::fclose(file) == 0;
    if (!(written && closed)) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace hostsim::drawing
