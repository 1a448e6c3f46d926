// What reading, writing and choosing an encoding share of libsndfile: its
// codes and names for vthost's containers and sample types, and the errors
// that name the file.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vthost/sound/AudioFile.h"

namespace vthost {

// Frames converted at a time between libsndfile's samples and vthost's.
inline constexpr sf_count_t kBlockFrames = 4096;

std::string displayPath(const std::filesystem::path& path);
// libsndfile's message about file (nullptr: the last open that failed) as
// vthost words errors: without its "Error : " prefix or closing full stop.
std::string sndfileError(SNDFILE* file);
[[noreturn]] void fail(AudioFileError::Kind kind, const std::filesystem::path& path, const std::string& why);

// libsndfile's name of a major or minor format.
std::string formatName(int format);
// A file type's short name ("WAV", "Ogg", "MP3"), else libsndfile's name of it.
std::string inputContainerName(int major);
// libsndfile's major format of a container; with its one minor format for a lossy one.
int formatOf(Container container);
// Vorbis, Opus and the MPEG layers.
bool isLossyEncoding(int minor);
// The sample type a minor format's samples are taken as by default, if any:
// the one that holds them exactly, float32 for a lossy decoder's output, or
// float32 for 32-bit integers and doubles, which it rounds (narrowingOf
// says so).
std::optional<SampleType> ownTypeOf(int minor);
// How taking a minor format's samples as ownTypeOf's type loses precision,
// one line; "" when it does not.
std::string narrowingOf(int minor);

// Whether libsndfile can write a format (major | minor) at a rate in a
// number of channels, and keep speaker positions in it: learnt by opening it
// in memory, before any file is made.
struct WriteTrial {
    bool opened = false;
    std::string why;               // why not, when not opened
    bool keepsChannelMap = false;  // channelMap was given and the container holds it
};
WriteTrial tryWriting(int format, int channels, int sampleRate, const std::vector<int>& channelMap);

}  // namespace vthost
