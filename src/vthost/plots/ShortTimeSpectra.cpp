/*
 * Turns a mono sound that arrives in pieces of any size into columns of levels, one windowed
 * transform for each hop. push keeps just the frames that coming windows can still reach and takes
 * a column as soon as its frames are there; finish takes those that are left and hands the result
 * over. kept_ begins at frame keptStart_, and the indexing in takeColumn depends on the two moving
 * together. The length announced at construction decides the number of columns, however many
 * frames come.
 */
#include "vthost/plots/ShortTimeSpectra.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace vthost::analyze {

namespace {

constexpr double kPi = 3.141592653589793;
// Columns are centred on their frame, so a window reaches this far to either side.
constexpr std::size_t kHalf = kWindowFrames / 2;

struct PlanDeleter {
    void operator()(fftw_plan_s* p) const { fftw_destroy_plan(p); }
};
struct BufferDeleter {
    void operator()(void* p) const { fftw_free(p); }
};

}  // namespace

struct SpectraStream::Transform {
    std::unique_ptr<double, BufferDeleter> in;
    std::unique_ptr<fftw_complex, BufferDeleter> out;
    // Declared after the buffers so that it is destroyed before them; it is bound to these two
    // arrays, which must not be replaced.
    std::unique_ptr<fftw_plan_s, PlanDeleter> plan;
    std::vector<double> window;
    double reference = 1.0;  // a full-scale sine's peak: half the window's sum
};

SpectraStream::SpectraStream(std::size_t frames, std::size_t hop) : transform_(new Transform), frames_(frames)
{
    spectra_.hop = std::max<std::size_t>(1, hop);
    spectra_.bins = kWindowFrames / 2 + 1;
    Transform& t = *transform_;
    t.in.reset(static_cast<double*>(fftw_malloc(sizeof(double) * kWindowFrames)));
    t.out.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * spectra_.bins)));
    t.plan.reset(fftw_plan_dft_r2c_1d(int(kWindowFrames), t.in.get(), t.out.get(), FFTW_ESTIMATE));
    t.window.resize(kWindowFrames);
    double windowSum = 0.0;
    for (std::size_t n = 0; n < kWindowFrames; ++n) {
        // A Hann window that divides by the full length, so its sum is half of kWindowFrames and
        // the reference a quarter.
        t.window[n] = 0.5 - 0.5 * std::cos(2.0 * kPi * double(n) / double(kWindowFrames));
        windowSum += t.window[n];
    }
    t.reference = windowSum / 2.0;
}

SpectraStream::~SpectraStream() = default;

// The lower bound of 1 gives even an empty sound a column.
bool SpectraStream::columnsLeft() const { return nextCentre_ < std::max<std::size_t>(1, frames_); }

// A column is due once the right half of its window has arrived, or the end of the sound, since
// nothing more comes after that.
void SpectraStream::push(const float* mono, std::size_t count)
{
    // Frames before keptStart_ fall between windows and are never needed.
    const std::size_t skip = keptStart_ > pushed_ ? std::min(count, keptStart_ - pushed_) : 0;
    kept_.insert(kept_.end(), mono + skip, mono + count);
    // Counts the skipped frames too, as positions are those of the whole sound.
    pushed_ += count;
    while (columnsLeft() && pushed_ >= std::min(nextCentre_ + kHalf, frames_)) takeColumn();
    // What the next window does not reach.
    const std::size_t needed = nextCentre_ > kHalf ? nextCentre_ - kHalf : 0;
    if (needed > keptStart_) {
        // With a hop longer than the window, the next one may begin beyond what is held; then all
        // of it goes, and the next push skips the gap.
        kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(std::min(kept_.size(), needed - keptStart_)));
        keptStart_ = needed;
    }
}

void SpectraStream::takeColumn()
{
    Transform& t = *transform_;
    // Signed, because windows near the start begin before frame 0.
    const std::ptrdiff_t first = std::ptrdiff_t(nextCentre_) - std::ptrdiff_t(kHalf);
    for (std::size_t n = 0; n < kWindowFrames; ++n) {
        const std::ptrdiff_t i = first + std::ptrdiff_t(n);
        const bool held = i >= std::ptrdiff_t(keptStart_) && std::size_t(i) < keptStart_ + kept_.size() &&
                          std::size_t(i) < frames_;
        // Places before the start, past the end or never received count as silence.
        t.in.get()[n] = held ? t.window[n] * double(kept_[std::size_t(i) - keptStart_]) : 0.0;
    }
    fftw_execute(t.plan.get());
    std::vector<float> column(spectra_.bins);
    for (std::size_t b = 0; b < spectra_.bins; ++b) {
        const double power = t.out.get()[b][0] * t.out.get()[b][0] + t.out.get()[b][1] * t.out.get()[b][1];
        // Decibels against a full-scale sine: half its amplitude has a quarter of the power, about
        // -6 dB. The floor of 1e-30 keeps the logarithm of silence finite.
        column[b] = float(10.0 * std::log10(std::max(power, 1e-30) / (t.reference * t.reference)));
    }
    spectra_.columns.push_back(std::move(column));
    nextCentre_ += spectra_.hop;
}

// Columns remain here when fewer frames came than were announced. The result is moved out, so this
// is the last call on a stream.
Spectra SpectraStream::finish()
{
    while (columnsLeft()) takeColumn();
    return std::move(spectra_);
}

Spectra shortTimeSpectra(const std::vector<float>& mono, std::size_t hop)
{
    SpectraStream stream(mono.size(), hop);
    stream.push(mono.data(), mono.size());
    return stream.finish();
}

std::vector<float> monoMix(const unsigned char* samples, std::size_t frames, hostsim::SampleType type, int channels)
{
    const std::size_t size = std::size_t(hostsim::bytesPerSampleOf(type));
    auto sampleAt = [&](std::size_t i) {
        const double v = hostsim::sampleToDouble(type, samples + i * size);
        // One NaN would otherwise spread through the transform to a whole column.
        return std::isfinite(v) ? v : 0.0;
    };
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        // Samples are interleaved: in stereo, frame 3 of the second channel is sample 7.
        for (int c = 0; c < channels; ++c) sum += sampleAt(i * std::size_t(channels) + std::size_t(c));
        // The average, not the sum, so the mix stays within the range of the channels; channels
        // must be at least 1.
        mono[i] = float(sum / channels);
    }
    return mono;
}

}  // namespace vthost::analyze
