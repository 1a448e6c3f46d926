// Loudness by EBU R128, through libebur128, measured as the sound streams
// on threads beside the caller (the loudness on one, the true peak, its
// dearest part, on a few more in turns; its histogram mode, and a few
// blocks queued at most: memory stays the same however long the sound):
// integrated loudness in LUFS, loudness range in LU, true peak in dBTP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/SampleType.h"

namespace vthost {

using hostsim::SampleType;

struct LoudnessFigures {
    // LUFS; -inf when the sound is silent or shorter than one 400 ms block.
    double integrated = -std::numeric_limits<double>::infinity();
    double range = 0.0;  // LU
    // dBTP, the highest channel's; -inf for silence.
    double truePeak = -std::numeric_limits<double>::infinity();
};

class LoudnessMeter {
public:
    // channelMap: libsndfile's SF_CHANNEL_MAP_* per channel, or none for
    // libebur128's order (left, right, centre, unused, left and right
    // surround). A channel count or rate libebur128 refuses measures nothing.
    LoudnessMeter(int channels, int sampleRate, const std::vector<int>& channelMap);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // count interleaved frames of type, in the order they sound.
    void add(SampleType type, const unsigned char* frames, int64_t count);
    // Why nothing is measured, or "".
    const std::string& unmeasured() const { return unmeasured_; }
    // The figures of every frame added so far; waits for the workers to
    // see them. Called on the thread that adds.
    LoudnessFigures figures() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_;
    std::string unmeasured_;
};

// The figures of a whole sound file, read through once as its own type
// (float32 for other encodings). Throws AudioFileError, and
// std::runtime_error when libebur128 cannot measure it.
LoudnessFigures measureFileLoudness(const std::filesystem::path& path);

// "-23.0 LUFS integrated, 4.1 LU range, -1.2 dBTP true peak", or
// "not measured: why".
std::string describeLoudness(const LoudnessMeter& meter);

}  // namespace vthost
