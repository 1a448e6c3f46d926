// A response vthost analyze wrote as JSON, read back as a reference for
// --compare: its rate, its settings, its points and, when it holds it, the
// impulse response of all bands together. null (a value that was not
// finite) reads as NaN.
#pragma once

#include <string>

#include "vthost/analyze/ResponseComparison.h"

namespace vthost::analyze {

// false with the exit status and one line when path cannot be read or is
// no analysis.
bool readReferenceFile(const std::string& path, ReferenceResponse& reference, int& status, std::string& error);

}  // namespace vthost::analyze
