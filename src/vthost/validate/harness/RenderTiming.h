// How long the effect takes in AudioRender on this machine: each command's
// time in the entry point per video frame of audio it filtered, against a
// calibration loop timed in the same process. Figures, never a verdict.
#pragma once

#include <cstdint>
#include <string>

namespace vthost::validate {

// While one lives, times every AudioRender this thread sends (the entry
// point's call alone) against the input frames it filtered. One at a time.
class RenderTimer {
public:
    RenderTimer();
    ~RenderTimer();
    RenderTimer(const RenderTimer&) = delete;
    RenderTimer& operator=(const RenderTimer&) = delete;

    // Starts over: the next figures are of the renders from now on.
    void restart();
    int64_t renders() const;
    // The slowest render's time per videoFrames frames of its input, in
    // seconds; 0 before any render with input.
    double worstPer(int32_t videoFrames) const;
};

// The calibration loop: one second-order filter section (direct form I, in
// double) over frames frames of channels channels of noise, as plain as a
// filter gets; its fastest of several runs, in seconds.
double calibrationSeconds(int32_t frames, int channels);

}  // namespace vthost::validate
