/*
 * Converts interleaved blocks to float in pieces and feeds them to libebur128. LoudnessPart passes
 * on all channels of each block; PeakTurn picks out one channel and measures just the blocks of
 * its own turn, but takes its lead from the others too. Its measure() must therefore be called for
 * each block, in order, whoever's turn it is.
 */
#include "vthost/sound/MeterParts.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vthost {

namespace {

// Frames handed to libebur128 at a time.
constexpr int64_t kPieceFrames = 8192;

// Frames of channels channels, fed of them from the first on, in float.
template <typename Convert>
void gather(const unsigned char* from, std::size_t frames, std::size_t channels, std::size_t fed, std::size_t bytes,
            float* to, Convert convert)
{
    // channels is the stride in the source and fed the width of the output: with 2 channels and
    // fed 1, output f comes from source sample 2 * f.
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < fed; ++c) to[f * fed + c] = convert(from + (f * channels + c) * bytes);
}

// count frames of the block from frame first on, of every channel or of
// one, in float: copied out, as the frames need not be aligned for their
// type; 8-bit in libsndfile's scale.
void toFloats(const BlockFanOut::Block& block, std::size_t channels, std::optional<std::size_t> channel,
              int64_t first, int64_t count, float* to)
{
    const std::size_t bytes = std::size_t(hostsim::bytesPerSampleOf(block.type));
    // Starts at the wanted channel, so that gather's c = 0 falls on it: frame 10, channel 1 of
    // stereo Int16 is at byte (10 * 2 + 1) * 2 = 42.
    const unsigned char* from = block.bytes.data() + (std::size_t(first) * channels + channel.value_or(0)) * bytes;
    const std::size_t frames = std::size_t(count);
    const std::size_t fed = channel ? 1 : channels;
    if (block.type == hostsim::SampleType::Float32)
        gather(from, frames, channels, fed, 4, to, [](const unsigned char* p) {
            float x;
            std::memcpy(&x, p, 4);
            return x;
        });
    else if (block.type == hostsim::SampleType::Int16)
        gather(from, frames, channels, fed, 2, to, [](const unsigned char* p) {
            int16_t s;
            std::memcpy(&s, p, 2);
            return float(s) / 32768.0f;
        });
    else
        gather(from, frames, channels, fed, 1, to, [](const unsigned char* p) { return float(int8_t(*p)) / 128.0f; });
}

}  // namespace

void LoudnessPart::measure(const BlockFanOut::Block& block)
{
    for (int64_t done = 0; done < block.frames;) {
        // A block of 20000 frames goes in as 8192, 8192 and 3616.
        const int64_t n = std::min(kPieceFrames, block.frames - done);
        floats_.resize(std::size_t(n) * channels_);
        toFloats(block, channels_, std::nullopt, done, n, floats_.data());
        ebur128_add_frames_float(state_, floats_.data(), std::size_t(n));
        done += n;
    }
}

PeakTurn::PeakTurn(ebur128_state* state, std::size_t channels, std::size_t channel, std::size_t turn,
                   std::size_t turns)
    : state_(state), channels_(channels), channel_(channel), turn_(turn), turns_(turns),
      lead_(std::size_t(kLeadFrames), 0.0f)
{
}

void PeakTurn::measure(const BlockFanOut::Block& block)
{
    // blocks_ counts the blocks of all turns: with 3 turns, turn 1 measures blocks 1, 4, 7 and so
    // on.
    if (blocks_++ % turns_ == turn_) {
        // Refills the interpolator with the frames just before this block, replacing what it held
        // from this turn's previous one. No peak is read after this call, so the lead is not
        // counted.
        ebur128_add_frames_float(state_, lead_.data(), std::size_t(kLeadFrames));
        for (int64_t done = 0; done < block.frames;) {
            const int64_t n = std::min(kPieceFrames, block.frames - done);
            floats_.resize(std::size_t(n));
            toFloats(block, channels_, channel_, done, n, floats_.data());
            ebur128_add_frames_float(state_, floats_.data(), std::size_t(n));
            double p = 0.0;  // the largest of the call's true and sample peaks
            // The figure covers the latest add call alone, so it has to be read after each piece.
            if (ebur128_prev_true_peak(state_, 0, &p) == EBUR128_SUCCESS) peak_ = std::max(peak_, p);
            done += n;
        }
    }
    // Comes after the measuring, which still needs the lead from before this block.
    keepLead(block);
}

void PeakTurn::keepLead(const BlockFanOut::Block& block)
{
    const int64_t n = std::min(kLeadFrames, block.frames);
    const std::size_t kept = std::size_t(kLeadFrames - n);
    // A block of 10 frames moves the newest 54 old ones to the front and puts its own behind them;
    // one of 64 or more replaces the lead whole. The ranges may overlap, hence memmove.
    std::memmove(lead_.data(), lead_.data() + lead_.size() - kept, kept * sizeof(float));
    toFloats(block, channels_, channel_, block.frames - n, n, lead_.data() + kept);
}

}  // namespace vthost
