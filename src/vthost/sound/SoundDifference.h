// A null test of two sound files: A - B sample by sample over the frames
// both hold, per channel the largest difference and where, its RMS and the
// first frame that differs. Both are read as one sample type: their own when
// they share an integer one (the difference then counts in its steps, the
// units of the last place), else float32 (exact for float, 8-, 16- and
// 24-bit files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vthost/sound/AudioFile.h"

namespace vthost {

struct ChannelDifference {
    double largest = 0.0;       // |A - B| at its largest, 1.0 at full scale
    int64_t largestFrame = -1;  // where it is; -1 when identical
    double sumOfSquares = 0.0;
    int64_t firstFrame = -1;    // the first frame that differs; -1 when identical
    double rms(int64_t frames) const;
};

struct SoundDifference {
    AudioFileInfo a, b;
    // Why the files cannot be compared sample by sample (channels or rate
    // differ), "" when they can.
    std::string mismatch;
    SampleType type = SampleType::Float32;  // what both were read as
    bool integer = false;                   // both are integers of type: units of the last place count
    int64_t framesCompared = 0;
    std::vector<ChannelDifference> channels;

    bool identical() const;
    bool lengthsDiffer() const { return a.frames != b.frames; }
    // The largest difference of any channel.
    double largest() const;
};

// One step of an integer type in full-scale units (2^-15 for 16 bits).
double lastPlace(SampleType type);

// Compares the files; with diffOut, writes A - B there as 32-bit float in
// the container its extension names. Throws AudioFileError (Unsupported for
// a container that holds no float, before anything is read).
SoundDifference compareSoundFiles(const std::filesystem::path& a, const std::filesystem::path& b,
                                  const std::optional<std::filesystem::path>& diffOut);

}  // namespace vthost
