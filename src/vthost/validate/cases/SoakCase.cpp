// The soak: a long layer of 48000 Hz stereo rendered at quality 1 the way
// a host asks for it (video frames of playback, preview buffers, skips
// ahead and seeks back, spans asked for again) must equal, span for span
// and bit for bit, one run over the whole layer; and no more than four
// filter states may be kept at any time. The layer is computed frame by
// frame and the outputs compared by hashes, so an hour needs no hour of
// memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/CaseSeed.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

constexpr double kRate = 48000.0;
constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
constexpr int32_t kChunk = 1 << 16;
constexpr int32_t kGuardFrames = 4;

// The layer's sample of a frame and channel: white noise at half scale,
// from the frame's index alone (the generator's first number for that seed).
float layerSample(int64_t frame, int channel)
{
    return float(Random(uint64_t(frame) * kChannels + uint64_t(channel)).uniform(-0.5, 0.5));
}

void fillInput(std::vector<float>& buffer, int64_t start, int32_t frames)
{
    buffer.resize(std::size_t(frames) * kChannels);
    for (int32_t i = 0; i < frames; ++i)
        for (int c = 0; c < kChannels; ++c) buffer[std::size_t(i) * kChannels + std::size_t(c)] = layerSample(start + i, c);
}

// A hash of a span's output bytes, fed in frame order, whole frames at a time.
struct SpanHash {
    uint64_t value = 0x243f6a8885a308d3u;
    void add(const unsigned char* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            value = (value ^ word) * 0x9e3779b97f4a7c15u;
            value ^= value >> 29;
        }
    }
};

struct SoakSpan {
    int32_t start;
    int32_t duration;
    SpanHash rendered;
    SpanHash whole;
};

// Host-like output spans over [0, frames): playback by video frames with
// preview buffers now and then, grouped into stretches that are played in
// order except that now and then one is played before the one it follows
// (a skip ahead, then a seek back), and now and then a span is asked for
// again.
std::vector<SoakSpan> hostLikeSpans(int32_t frames, int seeksBack, Random& random)
{
    std::vector<std::vector<SoakSpan>> stretches;
    for (int32_t at = 0; at < frames;) {
        std::vector<SoakSpan> stretch;
        const int32_t stretchEnd = int32_t(std::min<int64_t>(frames, at + random.between(2, 60) * int64_t(kRate)));
        while (at < stretchEnd) {
            const uint64_t roll = random.below(100);
            int32_t size = roll < 80 ? hostsim::framesPerVideoFrame(kRate)
                           : roll < 90 ? hostsim::framesPerVideoFrame(kRate, 29.97)
                           : roll < 95 ? 4096
                                       : int32_t(kRate);
            size = std::min(size, stretchEnd - at);
            stretch.push_back({at, size, {}, {}});
            at += size;
        }
        stretches.push_back(std::move(stretch));
    }
    for (int i = 0; i < seeksBack && stretches.size() > 2; ++i) {
        const std::size_t k = 1 + std::size_t(random.below(stretches.size() - 2));
        std::swap(stretches[k], stretches[k + 1]);
    }
    std::vector<SoakSpan> spans;
    for (const auto& stretch : stretches) {
        for (const SoakSpan& s : stretch) {
            spans.push_back(s);
            if (random.chance(0.005)) spans.push_back(s);
        }
    }
    return spans;
}

class Soak {
public:
    Soak(CaseContext& context, int64_t frames)
        : context_(context), frames_(int32_t(frames)), rendering_(context), whole_(context)
    {
    }

    void run()
    {
        Random random(context_.seed());
        const int seeks = std::max(2, int(double(frames_) / kRate / 600.0));
        spans_ = hostLikeSpans(frames_, seeks, random);
        hostsim::Session* player = start(rendering_);
        hostsim::Session* whole = start(whole_);
        if (player == nullptr || whole == nullptr) return;

        std::size_t most = 0;
        uint64_t stateSize = 0;
        for (SoakSpan& span : spans_) {
            if (!renderRun(rendering_, *player, span.start, span.duration, &span, nullptr, stateSize)) return;
            std::size_t kept = 0;
            for (const auto& h : rendering_.host().handles().live()) kept += h.size == stateSize ? 1 : 0;
            most = std::max(most, kept);
            if (!context_.check(kept <= std::size_t(facts::kMaxKeptStates),
                                std::to_string(kept) + " filter states kept after the span at " +
                                    std::to_string(span.start)))
                return;
            ++context_.figures().inputs;
        }
        context_.check(most > 0, "no filter state was ever kept");

        // The whole layer in one run, its output handed to every span it covers.
        std::vector<SoakSpan*> byStart;
        for (SoakSpan& s : spans_) byStart.push_back(&s);
        std::stable_sort(byStart.begin(), byStart.end(), [](const SoakSpan* a, const SoakSpan* b) { return a->start < b->start; });
        uint64_t wholeStateSize = 0;
        if (!renderRun(whole_, *whole, 0, frames_, nullptr, &byStart, wholeStateSize)) return;

        std::size_t differing = 0;
        for (const SoakSpan& s : spans_) {
            if (s.rendered.value == s.whole.value) continue;
            if (++differing <= 5)
                context_.fail("the span at " + std::to_string(s.start) + "+" + std::to_string(s.duration) +
                              " differs from the whole-file render");
        }
        if (differing > 5) context_.fail(std::to_string(differing) + " spans in all differ from the whole-file render");
        rendering_.finish();
        whole_.finish();
        char line[160];
        std::snprintf(line, sizeof line,
                      "%.0f s (%.3f h) of layer in %zu host-like spans, equal to the whole-file run; at most %zu "
                      "filter states kept",
                      double(frames_) / kRate, double(frames_) / kRate / 3600.0, spans_.size(), most);
        summary_ = line;
    }

    const std::string& summary() const { return summary_; }

private:
    hostsim::Session* start(HostedEffect& effect)
    {
        hostsim::Session* s = effect.startInstance();
        if (s == nullptr) return nullptr;
        setBand(s->params(), 0, BandValues{true, 120.0, 8.0, 60.0});
        setBand(s->params(), 1, BandValues{true, 2500.0, 30.0, -40.0});
        setBand(s->params(), 2, BandValues{true, 9000.0, 15.0, 90.0});
        s->setQuality(1);
        SoundDesc sound = hostsim::defaultSound();
        sound.sampleRate = kRate;
        sound.channelCount = kChannels;
        s->setLayerSound(sound);
        return s;
    }

    // One run: AudioSetup for [start, start + duration), the input span it
    // asks for in chunks, AudioSetdown. The output goes into span's hash, or
    // into the hashes of the spans it covers.
    bool renderRun(HostedEffect& effect, hostsim::Session& s, int32_t start, int32_t duration, SoakSpan* span,
                   std::vector<SoakSpan*>* covered, uint64_t& stateSize)
    {
        const std::string what = "the run for " + std::to_string(start) + "+" + std::to_string(duration);
        hostsim::Request setup;
        setup.startSample = start;
        setup.durationSamples = duration;
        if (effect.send(s, CmdAudioSetup, what + ": AudioSetup", ErrNone, setup) != ErrNone) return false;
        if (stateSize == 0 && s.frameData() != nullptr) stateSize = effect.host().handles().info(s.frameData())->size;
        const int32_t end = start + duration;
        const int32_t inputStart = s.lastOut().startSample;
        if (!context_.check(inputStart >= 0 && inputStart <= start && s.lastOut().durationSamples == end - inputStart,
                            what + ": AudioSetup asked for the input " + std::to_string(inputStart) + "+" +
                                std::to_string(s.lastOut().durationSamples)))
            return false;
        std::size_t nextSpan = 0;
        std::vector<SoakSpan*> active;
        for (int32_t at = inputStart; at < end;) {
            const int32_t chunk = std::min(kChunk, end - at);
            const int32_t outStart = std::clamp(start, at, at + chunk);
            const int32_t outFrames = at + chunk - outStart;
            fillInput(input_, at, chunk);
            inputCopy_ = input_;
            output_ = hostsim::poisonedBuffer(kFloat32.format, kFloat32.bytesPerSample,
                                              std::size_t(outFrames + 2 * kGuardFrames) * kFrameBytes);
            s.setSounds(s.sourceSound(), input_.data(), s.destSound(), output_.data() + kGuardFrames * kFrameBytes);
            const int32_t result = s.audioRender(at, chunk, outStart, outFrames);
            ++context_.figures().commands;
            context_.figures().audioSeconds += double(chunk) / kRate;
            if (result != ErrNone) {
                context_.fail(what + ": " + describeAnswer(s));
                return false;
            }
            if (!effect.checkHost(what)) return false;
            const int64_t poisoned =
                hostsim::countPoison(kFloat32.format, kFloat32.bytesPerSample, output_.data(), output_.size());
            if (!context_.check(poisoned == 2 * kGuardFrames * kChannels && input_ == inputCopy_,
                                what + ": AudioRender " + std::to_string(at) + "+" + std::to_string(chunk) +
                                    " left samples unwritten, wrote outside its output or changed its input"))
                return false;
            const unsigned char* out = output_.data() + kGuardFrames * kFrameBytes;
            if (span != nullptr) span->rendered.add(out, std::size_t(outFrames) * kFrameBytes);
            if (covered != nullptr) {
                const int32_t chunkEnd = at + chunk;
                while (nextSpan < covered->size() && (*covered)[nextSpan]->start < chunkEnd) active.push_back((*covered)[nextSpan++]);
                for (SoakSpan* c : active) {
                    const int32_t from = std::max(c->start, outStart), to = std::min(c->start + c->duration, chunkEnd);
                    if (to > from)
                        c->whole.add(out + std::size_t(from - outStart) * kFrameBytes, std::size_t(to - from) * kFrameBytes);
                }
                std::erase_if(active, [&](const SoakSpan* c) { return c->start + c->duration <= chunkEnd; });
            }
            at += chunk;
        }
        return effect.send(s, CmdAudioSetdown, what + ": AudioSetdown") == ErrNone;
    }

    CaseContext& context_;
    int32_t frames_;
    HostedEffect rendering_;
    HostedEffect whole_;
    std::vector<SoakSpan> spans_;
    std::vector<float> input_, inputCopy_;
    std::vector<unsigned char> output_;
    std::string summary_;
};

void soak(CaseContext& context)
{
    const double seconds = context.quick() ? 20.0 : context.settings().soakHours * 3600.0;
    const double frames = std::floor(seconds * kRate);
    if (!context.check(frames > 0 && frames < 2147483647.0 - kRate,
                       "a soak of " + std::to_string(seconds) + " seconds does not fit the 32-bit sample positions"))
        return;
    Soak run(context, int64_t(frames));
    run.run();
    if (!run.summary().empty()) context.note(run.summary());
}

}  // namespace

std::vector<CaseDefinition> soakCases()
{
    return {
        {"soak",
         "48000 Hz stereo played, skipped and sought like a host at quality 1 equals one whole-file run bit for bit, "
         "with at most four states kept",
         NeedsEntryPoints, soak},
    };
}

}  // namespace vthost::validate
