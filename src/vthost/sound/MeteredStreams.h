// Meters on a render's streams, passing every sample through as it is: the
// input's loudness and its NaN and infinite samples, measured once per
// frame, in order, however the effect reads it (spans read again are
// measured once, frames it skips are read for the meter); the output's
// loudness as it is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/Loudness.h"

namespace vthost {

class MeteredReader : public hostsim::LayerReader {
public:
    MeteredReader(AudioFileReader& inner, LoudnessMeter& meter) : inner_(inner), meter_(meter) {}
    SoundDesc sound() const override { return inner_.sound(); }
    int32_t frames() const override { return inner_.frames(); }
    bool read(int32_t start, int32_t count, unsigned char* to, std::string& why) override;
    // Measures the frames the effect has not read; false with why.
    bool finish(std::string& why) { return measureUpTo(inner_.frames(), why); }
    // The NaN and infinite samples among those measured.
    int64_t notFinite() const { return notFinite_; }

private:
    // Reads frames [measured_, end) for the meters alone.
    bool measureUpTo(int32_t end, std::string& why);
    void measure(const unsigned char* frames, int32_t count);

    AudioFileReader& inner_;
    LoudnessMeter& meter_;
    int32_t measured_ = 0;  // frames [0, measured_) are in the meters
    int64_t notFinite_ = 0;
    std::vector<unsigned char> block_;
};

class MeteredWriter : public hostsim::OutputWriter {
public:
    MeteredWriter(hostsim::OutputWriter& next, SampleType type, LoudnessMeter& meter)
        : next_(next), type_(type), meter_(meter)
    {
    }
    bool write(int32_t start, int32_t count, const unsigned char* frames, std::string& why) override
    {
        meter_.add(type_, frames, count);
        return next_.write(start, count, frames, why);
    }

private:
    hostsim::OutputWriter& next_;
    SampleType type_;
    LoudnessMeter& meter_;
};

}  // namespace vthost
