// What reading, writing and choosing an encoding share of libsndfile: its
// codes and names for vthost's containers and sample types, and the errors
// that name the file.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <string>

#include "vthost/sound/AudioFile.h"

namespace vthost {

// Frames converted at a time between libsndfile's samples and vthost's.
inline constexpr sf_count_t kBlockFrames = 4096;

std::string displayPath(const std::filesystem::path& path);
[[noreturn]] void fail(AudioFileError::Kind kind, const std::filesystem::path& path, const std::string& why);

// libsndfile's name of a major or minor format.
std::string formatName(int format);
std::optional<Container> containerOfMajor(int major);
int majorOf(Container container);
// The sample type whose values a minor format holds exactly, if any.
std::optional<SampleType> ownTypeOf(int minor);

}  // namespace vthost
