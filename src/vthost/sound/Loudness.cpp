#include "vthost/sound/Loudness.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vthost/sound/AudioFile.h"
#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

namespace {

// Frames handed to libebur128 at a time.
constexpr int64_t kMeterFrames = 8192;

int ebur128ChannelOf(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return EBUR128_CENTER;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return EBUR128_LEFT;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return EBUR128_RIGHT;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT: return EBUR128_LEFT_SURROUND;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_UNUSED;  // the LFE and positions R128 does not weigh
    }
}

std::string figure(double value, const char* unit)
{
    if (std::isinf(value)) return std::string(value < 0 ? "-inf " : "+inf ") + unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

}  // namespace

// libebur128's state, fed on a thread of its own so that metering runs
// beside the render: add() copies each block into one of a few buffers
// used in turn (memory stays bounded) and waits only when all are queued.
struct LoudnessMeter::State {
    struct Block {
        SampleType type = SampleType::Float32;
        std::vector<unsigned char> bytes;
        int64_t frames = 0;
    };
    static constexpr std::size_t kMostQueued = 4;

    ebur128_state* meter = nullptr;
    std::size_t channels = 0;
    std::vector<float> floats;  // the worker's block in float
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> queued;
    std::vector<std::vector<unsigned char>> spare;
    bool busy = false;  // the worker is measuring a block it took
    bool stopping = false;
    std::thread worker;

    ~State()
    {
        if (worker.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            worker.join();
        }
        ebur128_destroy(&meter);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queued.empty() || stopping; });
            if (queued.empty()) return;
            Block block = std::move(queued.front());
            queued.pop_front();
            busy = true;
            lock.unlock();
            measure(block);
            lock.lock();
            busy = false;
            spare.push_back(std::move(block.bytes));
            changed.notify_all();
        }
    }

    // Waits until every block added is measured.
    void drain()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return queued.empty() && !busy; });
    }

    void measure(const Block& block)
    {
        const std::size_t bytes = std::size_t(hostsim::bytesPerSampleOf(block.type));
        for (int64_t done = 0; done < block.frames;) {
            const std::size_t n = std::size_t(std::min(kMeterFrames, block.frames - done));
            const unsigned char* from = block.bytes.data() + std::size_t(done) * channels * bytes;
            floats.resize(n * channels);
            // Copied out, as the frames need not be aligned for their type; 8-bit in libsndfile's scale.
            if (block.type == SampleType::Float32) {
                std::memcpy(floats.data(), from, n * channels * sizeof(float));
            } else if (block.type == SampleType::Int16) {
                for (std::size_t i = 0; i < n * channels; ++i) {
                    int16_t s;
                    std::memcpy(&s, from + 2 * i, 2);
                    floats[i] = float(s) / 32768.0f;
                }
            } else {
                for (std::size_t i = 0; i < n * channels; ++i) floats[i] = float(int8_t(from[i])) / 128.0f;
            }
            ebur128_add_frames_float(meter, floats.data(), n);
            done += int64_t(n);
        }
    }
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, const std::vector<int>& channelMap)
    : state_(std::make_unique<State>()), channels_(channels)
{
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    if (channels > 0 && sampleRate > 0)
        state_->meter = ebur128_init(unsigned(channels), static_cast<unsigned long>(sampleRate), mode);
    if (state_->meter == nullptr) {
        unmeasured_ = "libebur128 cannot measure " + std::to_string(channels) + " channels at " +
                      std::to_string(sampleRate) + " Hz";
        return;
    }
    if (int(channelMap.size()) == channels)
        for (int c = 0; c < channels; ++c)
            ebur128_set_channel(state_->meter, unsigned(c), ebur128ChannelOf(channelMap[std::size_t(c)]));
    state_->channels = std::size_t(channels);
    state_->worker = std::thread([state = state_.get()] { state->run(); });
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(SampleType type, const unsigned char* frames, int64_t count)
{
    if (state_->meter == nullptr || count <= 0) return;
    const std::size_t size =
        std::size_t(count) * std::size_t(channels_) * std::size_t(hostsim::bytesPerSampleOf(type));
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.queued.size() < State::kMostQueued; });
    State::Block block;
    block.type = type;
    block.frames = count;
    if (!s.spare.empty()) {
        block.bytes = std::move(s.spare.back());
        s.spare.pop_back();
    }
    lock.unlock();
    block.bytes.assign(frames, frames + size);
    lock.lock();
    s.queued.push_back(std::move(block));
    s.changed.notify_all();
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures figures;
    if (state_->meter == nullptr) return figures;
    state_->drain();
    double value = 0.0;
    if (ebur128_loudness_global(state_->meter, &value) == EBUR128_SUCCESS) figures.integrated = value;
    if (ebur128_loudness_range(state_->meter, &value) == EBUR128_SUCCESS) figures.range = value;
    double peak = 0.0;
    for (int c = 0; c < channels_; ++c)
        if (ebur128_true_peak(state_->meter, unsigned(c), &value) == EBUR128_SUCCESS) peak = std::max(peak, value);
    figures.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    return figures;
}

LoudnessFigures measureFileLoudness(const std::filesystem::path& path)
{
    AudioFileReader reader(path);
    reader.readAs(reader.info().ownType ? *reader.info().ownType : SampleType::Float32);
    LoudnessMeter meter(reader.info().channels, reader.info().sampleRate, reader.info().channelMap);
    if (!meter.unmeasured().empty()) throw std::runtime_error(displayPath(path) + ": " + meter.unmeasured());
    const int32_t frames = reader.frames();
    std::vector<unsigned char> block(std::size_t(kMeterFrames) * std::size_t(reader.info().channels) *
                                     std::size_t(hostsim::bytesPerSampleOf(reader.type())));
    std::string why;
    for (int32_t start = 0; start < frames;) {
        const int32_t n = int32_t(std::min<int64_t>(kMeterFrames, frames - start));
        if (!reader.read(start, n, block.data(), why)) throw AudioFileError(AudioFileError::Kind::Unreadable, why);
        meter.add(reader.type(), block.data(), n);
        start += n;
    }
    return meter.figures();
}

std::string describeLoudness(const LoudnessMeter& meter)
{
    if (!meter.unmeasured().empty()) return "not measured: " + meter.unmeasured();
    const LoudnessFigures figures = meter.figures();
    return figure(figures.integrated, "LUFS") + " integrated, " + figure(figures.range, "LU") + " range, " +
           figure(figures.truePeak, "dBTP") + " true peak";
}

}  // namespace vthost
