// Short-time spectra of a mono signal, taken as it streams by: a Hann
// window of kWindowFrames centred every hop frames from frame 0 on (frames
// before 0 and past the end count as silence), each column the levels of
// its FFT in dB, 0 dB a full-scale sine. Only the frames the coming windows
// still need are kept, so memory is bounded by the window, the largest
// push and the columns, however long the signal.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "hostsim/SampleType.h"

namespace vthost::analyze {

inline constexpr std::size_t kWindowFrames = 4096;

struct Spectra {
    std::size_t hop = 0;                   // frames between columns
    std::size_t bins = 0;                  // per column: 0 ... rate / 2
    std::vector<std::vector<float>> columns;  // levels in dB
};

class SpectraStream {
public:
    // For a signal of frames frames (columns at 0, hop, ... below frames;
    // one column for no frames).
    SpectraStream(std::size_t frames, std::size_t hop);
    ~SpectraStream();
    SpectraStream(const SpectraStream&) = delete;
    SpectraStream& operator=(const SpectraStream&) = delete;

    // The next count frames of the signal.
    void push(const float* mono, std::size_t count);
    std::size_t framesPushed() const { return pushed_; }
    // Every column, those still waiting taken with silence for frames not pushed.
    Spectra finish();

private:
    void takeColumn();
    bool columnsLeft() const;

    struct Transform;
    std::unique_ptr<Transform> transform_;
    std::size_t frames_;
    std::size_t pushed_ = 0;
    std::size_t nextCentre_ = 0;
    std::vector<float> kept_;  // frames [keptStart_, pushed_) that windows still need
    std::size_t keptStart_ = 0;
    Spectra spectra_;
};

// The spectra of a whole signal, columns hop frames apart.
Spectra shortTimeSpectra(const std::vector<float>& mono, std::size_t hop);

// The mean of each of frames frames' channels of interleaved samples in the
// effect's scale (float32 as they are; int16 over 32768, int8 over 128);
// samples that are not finite count as 0.
std::vector<float> monoMix(const unsigned char* samples, std::size_t frames, hostsim::SampleType type, int channels);

}  // namespace vthost::analyze
