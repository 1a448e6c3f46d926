// The loudness meter's parts, each a libebur128 state fed from the blocks
// on one of the meter's workers: the loudness, fed every block, and the
// true peak in turns, each turn's state fed every so many blocks.
#pragma once

#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vthost/sound/BlockFanOut.h"

namespace vthost {

struct Ebur128Destroy {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Destroy>;

class MeterPart {
public:
    virtual ~MeterPart() = default;
    virtual void measure(const BlockFanOut::Block& block) = 0;
};

// Every block, every channel: the integrated loudness and the loudness range.
class LoudnessPart : public MeterPart {
public:
    LoudnessPart(ebur128_state* state, std::size_t channels) : state_(state), channels_(channels) {}
    void measure(const BlockFanOut::Block& block) override;

private:
    ebur128_state* state_;
    std::size_t channels_;
    std::vector<float> floats_;
};

// libebur128's true peak, by far its dearest part, is per channel the
// largest sample of the sound oversampled by a FIR interpolator, whose
// every output sample comes from the last few input frames alone (13 at
// 4x, 25 at 2x). So each channel has a state of its own (cheaper than one
// over every channel), and its blocks go to several such states in turn,
// each first fed the kLeadFrames frames before its block, whose outputs
// are not counted: for the block it gives the samples one state fed
// everything gives, and the largest of each call is libebur128's figure for
// that call. A test holds the figures to one state's over every channel.
class PeakTurn : public MeterPart {
public:
    static constexpr int64_t kLeadFrames = 64;

    // state: one channel, true-peak mode; it measures channel channel of
    // the blocks turn, turn + turns, ..., each of channels channels.
    PeakTurn(ebur128_state* state, std::size_t channels, std::size_t channel, std::size_t turn, std::size_t turns);
    void measure(const BlockFanOut::Block& block) override;
    // The largest true peak (or sample, where it is larger) of its blocks; 1.0 at full scale.
    double peak() const { return peak_; }

private:
    // Keeps the last kLeadFrames frames seen, in float.
    void keepLead(const BlockFanOut::Block& block);

    ebur128_state* state_;
    std::size_t channels_;
    std::size_t channel_;
    std::size_t turn_;
    std::size_t turns_;
    uint64_t blocks_ = 0;  // seen so far
    double peak_ = 0.0;
    std::vector<float> lead_;  // silence before the first frame
    std::vector<float> floats_;
};

}  // namespace vthost
