// The levels of a render's output, measured as it is written: per channel
// the peak in dBFS, the samples clipped and those not finite (NaN or
// infinite; float output only), for the render summary. Integer
// output clips at full scale (the effect clamps to +-1.0 before it scales),
// so a sample at +-full scale counts as clipped; float output is never
// clamped, and a sample beyond +-1.0 counts as clipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "vthost/sound/AudioFile.h"

namespace vthost {

struct ChannelLevel {
    double peak = 0.0;    // largest magnitude, 1.0 at full scale
    int64_t clipped = 0;  // samples at full scale (integer) or beyond +-1.0 (float)
    int64_t notFinite = 0;  // NaN or infinite samples (float)
};

// Passes every write on to another writer, measuring what it passes.
class LevelMeter : public hostsim::OutputWriter {
public:
    LevelMeter(hostsim::OutputWriter& next, SampleType type, int channels);
    bool write(int32_t start, int32_t count, const unsigned char* frames, std::string& why) override;

    SampleType type() const { return type_; }
    const std::vector<ChannelLevel>& channels() const { return levels_; }

private:
    hostsim::OutputWriter& next_;
    SampleType type_;
    std::vector<ChannelLevel> levels_;
};

// "Levels: channel 1 peak -3.1 dBFS, none clipped; channel 2 ...", and
// ", 525 not finite (NaN or infinite)" for a channel that has them.
void printOutputLevels(std::FILE* to, const LevelMeter& meter);
// The NaN and infinite samples of every channel.
int64_t notFiniteSamples(const LevelMeter& meter);

}  // namespace vthost
