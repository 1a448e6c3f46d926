// The excitation vthost analyze measures with: a unit impulse at the layer's
// first sample, float32 samples on two channels, rendered at quality 1
// through the whole session in spans of one video frame each, in order, as
// a host plays a layer. With fixed settings the effect is a linear,
// time-invariant filter, so the rendered samples are its impulse response,
// exact but for the rounding of each output sample to float32 (a relative
// error of 2^-24 per sample, far below what an integer format or a sweep's
// deconvolution would leave).
//
// The length comes from the response itself: after a render of a short
// probe length, the decay measured in its tail (the absolute sums of its
// last two quarters) estimates what the render left out and the length at
// which that is below kSettledShare of the response's absolute sum; the
// render is repeated at that length until it is, or until what is left is
// negligible (kNegligibleLevel). The response is then cut where what is
// left is below that share. What is cut or left out changes no point of the
// transform by more than twice that share of the sum, some 1e-6 dB for the
// deepest cut of three bands. A response that does not decay within the
// longest render allowed (kMaxFrames unless the request says less) is kept
// whole and marked unsettled. Wide bands at low frequencies have a pole
// close to z = 1 and take the longest: a cut of bandwidth 99 at 250 Hz
// needs about two million frames at 48000 Hz.
#pragma once

#include <cstdint>
#include <vector>

#include "vthost/analyze/EffectSessions.h"

namespace vthost::analyze {

inline constexpr double kSettledShare = 1e-8;
// A tail whose samples all lie this far below the response's peak (-260 dB)
// counts as settled however slowly it decays: a band at exactly the top
// frequency has a pole at z = -1 that its zero cancels only up to rounding,
// and rings on at some -330 dB for ever.
inline constexpr double kNegligibleLevel = 1e-13;
inline constexpr int32_t kProbeFrames = 8192;
inline constexpr int32_t kMaxFrames = 1 << 22;
inline constexpr int16_t kImpulseChannels = 2;

struct ImpulseResponse {
    double sampleRate = 48000.0;
    std::vector<double> samples;  // the left channel, cut where it settled
    int32_t renderedFrames = 0;   // the length of the last render
    int32_t spanFrames = 0;       // output span per AudioSetup
    bool settled = false;
    bool channelsAgree = true;    // the right channel's response equals the left's
};

// The response of the effect with options (fixed settings) at sampleRate,
// rendered to maxFrames at most.
SessionOutcome measureImpulse(EffectSessions& effect, const ParamOptions& options, double sampleRate,
                              int32_t maxFrames, ImpulseResponse& response);

// The length at which the rest of samples sums to less than share of the
// whole absolute sum; 0 for silence.
std::size_t settledLength(const std::vector<double>& samples, double share);

}  // namespace vthost::analyze
