/*
 * Passes reads on to the inner reader and gives the meter each frame once and in order, whatever
 * ranges are asked for. measured_ marks how far the meter has got: a read starting beyond it first
 * has the gap read and measured, and one reaching back before it adds just its new frames.
 */
#include "vthost/sound/MeteredStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vthost {

namespace {

// Frames read at a time for the meter alone.
constexpr int32_t kMeterBlockFrames = 16384;

}  // namespace

bool MeteredReader::read(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    if (start > measured_ && !measureUpTo(start, why)) return false;
    if (!inner_.read(start, count, to, why)) return false;
    const int64_t end = int64_t(start) + count;
    if (end > measured_) {
        const std::size_t frameBytes =
            std::size_t(inner_.info().channels) * std::size_t(hostsim::bytesPerSampleOf(inner_.type()));
        // With measured_ at 120, reading 100 frames from 50 skips 70 and measures the last 30.
        measure(to + std::size_t(measured_ - start) * frameBytes, int32_t(end - measured_));
    }
    return true;
}

bool MeteredReader::measureUpTo(int32_t end, std::string& why)
{
    const std::size_t frameBytes =
        std::size_t(inner_.info().channels) * std::size_t(hostsim::bytesPerSampleOf(inner_.type()));
    block_.resize(std::size_t(kMeterBlockFrames) * frameBytes);
    while (measured_ < end) {
        const int32_t n = std::min(kMeterBlockFrames, end - measured_);
        // Pieces measured before a failure stay counted, so a later call resumes after them.
        if (!inner_.read(measured_, n, block_.data(), why)) return false;
        measure(block_.data(), n);
    }
    return true;
}

void MeteredReader::measure(const unsigned char* frames, int32_t count)
{
    meter_.add(inner_.type(), frames, count);
    // Integer samples cannot be NaN or infinite; notFinite_ counts samples, not frames.
    if (inner_.type() == SampleType::Float32) {
        const std::size_t samples = std::size_t(count) * std::size_t(inner_.info().channels);
        for (std::size_t i = 0; i < samples; ++i) {
            float x;
            std::memcpy(&x, frames + 4 * i, 4);
            notFinite_ += std::isfinite(x) ? 0 : 1;
        }
    }
    measured_ += count;
}

}  // namespace vthost
