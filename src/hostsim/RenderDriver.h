// Renders a layer's audio through an effect the way the host does: for each
// output span it sends AudioSetup with the span, reads the input span the
// effect asks for (OutData startSample, durationSamples), sends AudioRender
// over that input span in one or more chunks, each with the parameters at the
// chunk's start and end, and then AudioSetdown.
//
// Everything the effect is handed is watched:
//   - each AudioRender writes into a buffer pre-filled with a poison value
//     and framed by poisoned guard frames, so a sample left unwritten or a
//     write outside the output span is caught;
//   - each AudioRender reads a copy of its own input frames, framed the same
//     way, compared with the layer's frames after the command.
// The input is read chunk by chunk, and each command's output is handed on
// as soon as it is checked, so the driver holds one command's frames at a
// time and never the layer (renderStreamed); renderLayer does the same over
// a layer in memory and collects the output.
//
// An output sample that holds the poison (see Poison.h) counts as unwritten
// unless the input holds the same value at the same place of the layer: a
// copied input sample is never taken for an unwritten one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/Poison.h"
#include "hostsim/SampleType.h"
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
    // The pair's type, when it is one of the three.
    std::optional<SampleType> sampleType() const { return sampleTypeOf(format, bytesPerSample); }
    void setSampleType(SampleType type)
    {
        format = soundFormatOf(type);
        bytesPerSample = bytesPerSampleOf(type);
    }
    // The description the host passes for this layer, with data null.
    SoundDesc sound() const;
};

// frames frames of silence (every byte zero) of type.
LayerAudio silentLayer(SampleType type, double sampleRate, int channels, int32_t frames);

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

// The layer's frames as the driver reads them, on demand.
class LayerReader {
public:
    virtual ~LayerReader() = default;
    // The layer's description, data null.
    virtual SoundDesc sound() const = 0;
    virtual int32_t frames() const = 0;
    // Copies frames [start, start + count), which lie within the layer, to
    // to; false with why on a failure.
    virtual bool read(int32_t start, int32_t count, unsigned char* to, std::string& why) = 0;
};

// Where the output goes, one checked AudioRender at a time: frames
// [start, start + count) of the layer's output, in the layer's format.
class OutputWriter {
public:
    virtual ~OutputWriter() = default;
    virtual bool write(int32_t start, int32_t count, const unsigned char* frames, std::string& why) = 0;
};

// The frames of one video frame's worth of audio at fps: rate / fps rounded
// to the nearest frame. 1470 at 44100 Hz and 30 fps.
int32_t framesPerVideoFrame(double sampleRate, double fps = 30.0);

// One AudioRender as sent.
struct RenderCommand {
    int32_t inStart;
    int32_t inDuration;
    int32_t outStart;
    int32_t outDuration;
    int32_t result;
    int64_t unwrittenSamples;  // poison left inside the output span afterwards (see above)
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
    // input span outside the layer or ending before the output span.
    std::vector<std::string> problems;
};

struct RenderStats {
    int64_t spans = 0;
    int64_t commands = 0;        // AudioSetup, AudioRender and AudioSetdown sent
    int64_t framesFiltered = 0;  // sum of the AudioRender input durations
    int64_t framesWritten = 0;   // sum of the AudioRender output durations
};

// A read of the input or a write of the output that failed and ended the render.
struct StreamFailure {
    enum class Side { None, Input, Output };
    Side side = Side::None;
    std::string why;
};

struct RenderReport {
    std::vector<SpanResult> spans;  // in the order sent
    // The layer's output: every span's output in its place (a later span
    // wins where spans overlap), poison where no span wrote; empty from
    // renderStreamed, whose writer had it.
    std::vector<unsigned char> output;
    RenderStats stats;
    StreamFailure streamFailure;
    // renderStreamed: spans with a failure or a problem beyond those listed.
    int64_t unlistedSpans = 0;

    // Whether every result is ErrNone, no problem was caught and nothing failed to stream.
    bool clean() const;
    // Every problem and every non-zero result, one per line; "" when clean.
    std::string describe() const;
};

// Renders layer through session's effect by plan. The session must have its
// effect set up (global, parameters, sequence) and its parameters set; its
// quality and sound descriptions are replaced.
RenderReport renderLayer(Session& session, const LayerAudio& layer, const RenderPlan& plan);

// Renders as renderLayer does, reading the input from reader and handing each
// checked output to writer (only when the output has the layer's channel
// count). Memory stays bounded by the largest command: the report's output is
// empty, and its spans list only those that failed or broke a host rule
// (each with its failed command alone), at most the first kListedSpans; and
// the host's records of suite events, reportProgress, lookupString and text
// calls are forgotten after each span.
constexpr int kListedSpans = 20;
RenderReport renderStreamed(Session& session, LayerReader& reader, OutputWriter& writer, const RenderPlan& plan);

}  // namespace hostsim
