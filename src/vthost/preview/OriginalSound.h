// The original (A) as the page plays it: an input decoded by the reader
// render uses (any container and encoding libsndfile decodes, found by its
// content) into a 32-bit float WAV of the same rate, channels and frames,
// so that the page need not decode the file itself and A and B share one
// clock sample for sample. Read and written a block at a time: memory
// stays flat however long the file.
#pragma once

#include <filesystem>

#include "vthost/sound/AudioFile.h"

namespace vthost::preview {

// Writes input's samples as float32 to wav; what input holds. Throws
// AudioFileError, and leaves nothing at wav then.
AudioFileInfo decodeOriginal(const std::filesystem::path& input, const std::filesystem::path& wav);

}  // namespace vthost::preview
