/*
 * Runs interleaved audio through up to three second-order sections in series, one per enabled
 * band. Each render call turns the band spans into per-frame steps, designs coefficients where
 * they are due, then takes every sample through the bands in order and writes the output part.
 * Coefficients and delay values stay in the object between calls, so consecutive calls continue
 * one run and a new run needs a new object. The long double functions share one design routine and
 * keep nothing between calls.
 */
#include "ReferenceEqualizer.h"

#include <cmath>
#include <cstring>

namespace audiotest {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

template <typename T>
void store(void* data, std::size_t index, T value)
{
    // The index counts samples, not bytes, and copying bytes puts no alignment demand on the
    // buffer.
    std::memcpy(static_cast<unsigned char*>(data) + index * sizeof(T), &value, sizeof(T));
}

// NaN is caught first because it would pass both clamp comparisons and then reach an integer
// conversion that is undefined for it. Halves round upwards: at full scale 32767, 0.5 gives 16384
// and -0.5 gives -16383. The lowest result is -32767, never -32768.
double quantise(double x, double fullScale)
{
    if (std::isnan(x)) return 0.0;
    const double clamped = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
    return std::floor(clamped * fullScale + 0.5);
}

}  // namespace

void writeSample(SampleType format, void* data, std::size_t index, double x)
{
    switch (format) {
    case SampleType::Float32: store<float>(data, index, static_cast<float>(x)); break;
    case SampleType::Int16: store<int16_t>(data, index, int16_t(quantise(x, 32767.0))); break;
    case SampleType::Int8: store<int8_t>(data, index, int8_t(quantise(x, 127.0))); break;
    }
}

Biquad designPeak(double topFrequency, double frequency, double bandwidth, double boostCut)
{
    // Through a volatile, so that log10(4) is the library's, not the compiler's.
    volatile double four = 4.0;
    const double nu = (frequency > topFrequency ? topFrequency : frequency) / topFrequency;
    // Equals 4 to the power boostCut / 100: 100 gives 4, 0 gives 1, -70 about 0.38. With gain 1
    // the numerator matches the denominator and the section passes its input through, up to
    // rounding.
    const double gain = std::pow(10.0, std::log10(four) * 20.0 * boostCut * 0.01 * 0.05);
    // Bandwidth is a percentage: 50 gives tan(pi / 4), so t is about 1 and a2 about 0. Narrower
    // bands bring a2 closer to 1 and ring longer.
    const double t = std::tan(bandwidth * kPi * 0.01 * 0.5);
    const double c = std::cos(nu * kPi);
    const double k = 1.0 / (t + 1.0);
    Biquad q;
    q.b0 = (t * gain + 1.0) * k;
    q.a1 = (c * k) * -2.0;
    q.b1 = q.a1;
    q.a2 = (1.0 - t) * k;
    q.b2 = (1.0 - t * gain) * k;
    return q;
}

ReferenceEqualizer::ReferenceEqualizer(double sampleRate, int channels)
    : topFrequency_(sampleRate * 0.49), channels_(channels)
{
    for (Band& band : bands_) {
        band.w1.assign(std::size_t(channels), 0.0);
        band.w2.assign(std::size_t(channels), 0.0);
    }
}

void ReferenceEqualizer::render(const BandSpan (&bands)[3], SampleType format, int32_t inStart,
                                int32_t inFrames, int32_t outStart, const void* input, void* output)
{
    double frequency[3], bandwidth[3], boostCut[3];
    double frequencyStep[3], bandwidthStep[3], boostCutStep[3];
    bool moving[3];
    const double perFrame = 1.0 / double(inFrames);
    for (int b = 0; b < 3; ++b) {
        const BandSpan& s = bands[b];
        frequency[b] = s.start.frequency;
        bandwidth[b] = s.start.bandwidth;
        boostCut[b] = s.start.boostCut;
        // The end values belong to the frame after the last: 1000 to 2000 over 100 frames steps by
        // 10, and the last frame uses 1990.
        frequencyStep[b] = (s.end.frequency - s.start.frequency) * perFrame;
        bandwidthStep[b] = (s.end.bandwidth - s.start.bandwidth) * perFrame;
        boostCutStep[b] = (s.end.boostCut - s.start.boostCut) * perFrame;
        // A band that is steady over this call keeps the coefficients it already has, either from
        // its first design or from the last frame in which it moved.
        moving[b] = s.start.enabled && (frequencyStep[b] != 0.0 || bandwidthStep[b] != 0.0 ||
                                   boostCutStep[b] != 0.0 || std::isnan(frequencyStep[b]) ||
                                   std::isnan(bandwidthStep[b]) || std::isnan(boostCutStep[b]));
        // A band is designed from its start values the first time it is on.
        if (s.start.enabled && !bands_[b].designed) {
            bands_[b].coefficients = designPeak(topFrequency_, frequency[b], bandwidth[b], boostCut[b]);
            bands_[b].designed = true;
        }
    }

    const int16_t bytes = hostsim::bytesPerSampleOf(format);
    std::size_t written = 0;
    for (int32_t i = 0; i < inFrames; ++i) {
        const int32_t n = inStart + i;
        for (int b = 0; b < 3; ++b) {
            if (moving[b])
                bands_[b].coefficients = designPeak(topFrequency_, frequency[b], bandwidth[b], boostCut[b]);
        }
        for (int c = 0; c < channels_; ++c) {
            double x = hostsim::sampleToDouble(
                format, static_cast<const unsigned char*>(input) +
                            (std::size_t(i) * std::size_t(channels_) + std::size_t(c)) * std::size_t(bytes));
            for (int b = 0; b < 3; ++b) {
                // A band that is off hands the sample on unchanged, and its delay values stay
                // frozen until it is on again.
                if (!bands[b].start.enabled) continue;
                Band& band = bands_[b];
                const Biquad& q = band.coefficients;
                // The grouping of both sums is part of the result, since regrouping floating-point
                // additions can change the last bits. Both lines need the old delay values, so the
                // shift comes after them.
                const double w = (x - q.a1 * band.w1[c]) - q.a2 * band.w2[c];
                const double y = (q.b1 * band.w1[c] + q.b0 * w) + q.b2 * band.w2[c];
                band.w2[c] = band.w1[c];
                band.w1[c] = w;
                x = y;
            }
            // Earlier frames only warm up the state. With inStart 795 and outStart 3000, 2205
            // frames are filtered before the first sample is written.
            if (n >= outStart) writeSample(format, output, written++, x);
        }
        // Every 1024 absolute frames a band and channel whose state is no
        // longer finite starts again from silence.
        if (n % 1024 == 0) {
            // Testing the absolute frame number keeps the reset points independent of how a run is
            // cut into calls. The check follows the filtering of frame n, so a reset first affects
            // frame n + 1, and it covers bands that are off too.
            for (Band& band : bands_) {
                for (int c = 0; c < channels_; ++c) {
                    if (!std::isfinite(band.w1[c]) || !std::isfinite(band.w2[c]))
                        band.w1[c] = band.w2[c] = 0.0;
                }
            }
        }
        // The values are accumulated rather than computed from i, which rounds differently and
        // would change the coefficients of moving bands.
        for (int b = 0; b < 3; ++b) {
            frequency[b] += frequencyStep[b];
            bandwidth[b] += bandwidthStep[b];
            boostCut[b] += boostCutStep[b];
        }
    }
}

namespace {

// Coefficients scaled so that the denominator's leading term is 1.
struct LongSection {
    long double b0, a1, a2, b1, b2;
};

// The peaking section of an enabled band, every value in long double, at the
// render's top frequency of 0.49 times the rate.
LongSection designLongDouble(const BandPoint& p, double sampleRate)
{
    const long double top = (long double)sampleRate * 0.49L;
    const long double f = (long double)p.frequency;
    const long double nu = (f > top ? top : f) / top;
    const long double gain = std::pow(4.0L, (long double)p.boostCut / 100.0L);
    const long double t = std::tan((long double)p.bandwidth * kPiL / 200.0L);
    const long double c = std::cos(nu * kPiL);
    const long double k = 1.0L / (t + 1.0L);
    LongSection s;
    s.b0 = (t * gain + 1.0L) * k;
    s.a1 = -2.0L * c * k;
    s.b1 = s.a1;
    s.a2 = (1.0L - t) * k;
    s.b2 = (1.0L - t * gain) * k;
    return s;
}

}  // namespace

std::vector<long double> filterLongDouble(const BandPoint (&bands)[3], double sampleRate,
                                          const std::vector<double>& mono)
{
    struct Section : LongSection {
        long double w1 = 0, w2 = 0;
    };
    std::vector<Section> sections;
    for (const BandPoint& p : bands) {
        if (!p.enabled) continue;
        Section s;
        // Assigns only the coefficient part, leaving w1 and w2 at zero so that the filter starts
        // from silence.
        static_cast<LongSection&>(s) = designLongDouble(p, sampleRate);
        sections.push_back(s);
    }
    std::vector<long double> out;
    out.reserve(mono.size());
    for (double sample : mono) {
        long double x = sample;
        for (Section& s : sections) {
            const long double w = x - s.a1 * s.w1 - s.a2 * s.w2;
            const long double y = s.b0 * w + s.b1 * s.w1 + s.b2 * s.w2;
            s.w2 = s.w1;
            s.w1 = w;
            x = y;
        }
        out.push_back(x);
    }
    return out;
}

std::complex<long double> responseLongDouble(const BandPoint (&bands)[3], double sampleRate,
                                             long double frequency)
{
    // Radians per sample: 0 Hz gives z1 = 1, half the sample rate gives z1 = -1.
    const long double w = 2.0L * kPiL * frequency / (long double)sampleRate;
    const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = std::polar(1.0L, -2.0L * w);
    // Sections in series multiply, so with no band enabled the response stays 1.
    std::complex<long double> h = 1.0L;
    for (const BandPoint& p : bands) {
        if (!p.enabled) continue;
        const LongSection s = designLongDouble(p, sampleRate);
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0L + s.a1 * z1 + s.a2 * z2);
    }
    return h;
}

}  // namespace audiotest
