// Renders a layer's audio through an effect the way the host does: for each
// output span it sends AudioSetup with the span, reads the input span the
// effect asks for (OutData startSample, durationSamples), sends AudioRender
// over that input span in one or more chunks, each with the parameters at the
// chunk's start and end, and then AudioSetdown.
//
// Everything the effect is handed is watched:
//   - each AudioRender writes into a buffer of its own, pre-filled with a
//     poison value and framed by poisoned guard frames, so a sample left
//     unwritten or a write outside the output span is caught;
//   - the input is a copy framed the same way, compared with the layer after
//     each command.
// Poison values: float32 a quiet NaN with the payload 0x60dead (bits
// 0x7fe0dead); int16 -32768 and int8 -128, which the effect's conversion
// never produces; any other format the byte 0xa5 in every byte. A sample that
// the effect copies unchanged from an input holding the poison value cannot
// be told from an unwritten one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/Session.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

// A layer's whole audio: interleaved frames from sample 0 on, in any
// (format, bytesPerSample) pair, known to the effect or not.
struct LayerAudio {
    double sampleRate = 44100.0;
    int16_t channelCount = 2;
    int16_t format = SoundFormatFloat;
    int16_t bytesPerSample = 4;
    std::vector<unsigned char> samples;

    std::size_t frameBytes() const;
    int32_t frames() const;
    // The description the host passes for this layer, with data null.
    SoundDesc sound() const;
};

struct AudioSpan {
    int32_t start;
    int32_t duration;
};

enum class SpanOrder {
    AsListed,  // the spans in order (playback)
    Random,    // shuffled with the plan's seed (seeking)
};

struct RenderPlan {
    int32_t quality = 0;
    // Output spans: these, or when empty the layer cut into spans of
    // spanFrames (the last one shorter), or one span over the whole layer.
    std::vector<AudioSpan> spans;
    int32_t spanFrames = 0;
    SpanOrder order = SpanOrder::AsListed;
    // Frames per AudioRender; 0 sends each input span in one command.
    int32_t chunkFrames = 0;
    // Above 0: chunk sizes drawn from 1 ... randomChunkMax instead.
    int32_t randomChunkMax = 0;
    // Seeds the random order and the random chunk sizes.
    uint64_t seed = 1;
    // Poisoned frames before and after every buffer handed to the effect.
    int32_t guardFrames = 16;
    // The output's channel count, when it is to differ from the layer's.
    int16_t destChannelCount = 0;
};

// The frames of one video frame's worth of audio at fps: rate / fps rounded
// to the nearest frame. 1470 at 44100 Hz and 30 fps.
int32_t framesPerVideoFrame(double sampleRate, double fps = 30.0);

// The poison value of one sample of format (see above), bytesPerSample bytes.
std::vector<unsigned char> poisonSample(int16_t format, int16_t bytesPerSample);
// Whether the bytes of one sample at p equal the poison value.
bool isPoison(int16_t format, int16_t bytesPerSample, const unsigned char* p);

// One AudioRender as sent.
struct RenderCommand {
    int32_t inStart;
    int32_t inDuration;
    int32_t outStart;
    int32_t outDuration;
    int32_t result;
    int64_t unwrittenSamples;  // poison left inside the output span afterwards
    int64_t guardWrites;       // guard samples of the output buffer changed
};

struct SpanResult {
    AudioSpan span;                       // the output span requested
    int32_t setupResult = ErrNone;
    AudioSpan input{0, 0};                // the input span AudioSetup asked for
    std::vector<RenderCommand> renders;   // until the first that fails
    int32_t setdownResult = ErrNone;
    // The first non-zero result of setup, the renders and setdown, else ErrNone.
    int32_t result = ErrNone;
    // What the host caught, one line each: unwritten samples after a
    // successful render, writes outside an output span, a changed input, an
    // input span outside the layer.
    std::vector<std::string> problems;
};

struct RenderStats {
    int64_t spans = 0;
    int64_t commands = 0;        // AudioSetup, AudioRender and AudioSetdown sent
    int64_t framesFiltered = 0;  // sum of the AudioRender input durations
    int64_t framesWritten = 0;   // sum of the AudioRender output durations
};

struct RenderReport {
    std::vector<SpanResult> spans;  // in the order sent
    // The layer's output: every span's output in its place (a later span
    // wins where spans overlap), poison where no span wrote.
    std::vector<unsigned char> output;
    RenderStats stats;

    // Whether every result is ErrNone and no problem was caught.
    bool clean() const;
    // Every problem and every non-zero result, one per line; "" when clean.
    std::string describe() const;
};

// Renders layer through session's effect by plan. The session must have its
// effect set up (global, parameters, sequence) and its parameters set; its
// quality and sound descriptions are replaced.
RenderReport renderLayer(Session& session, const LayerAudio& layer, const RenderPlan& plan);

}  // namespace hostsim
