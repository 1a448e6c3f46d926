// Small pieces the recording writers share.
#pragma once

#include <string>

namespace hostsim::drawing {

// The shortest decimal that reads back as value; "null" for NaN or infinity.
std::string formatNumber(float value);

// Writes content to path as it stands; false (and *error, if given) on failure.
bool writeTextFile(const std::string& path, const std::string& content, std::string* error);

}  // namespace hostsim::drawing
