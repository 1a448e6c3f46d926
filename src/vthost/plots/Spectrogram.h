// The time view: short-time spectra of a layer's input and of the plug-in's
// output, one above the other on one frequency axis (log, as in the
// response plot) and one level scale, so that moving bands show as moving
// ridges and notches. Each column is a Hann-windowed FFT of the channels'
// mean; 0 dB is a full-scale sine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/SampleType.h"
#include "vthost/plots/PlotCanvas.h"

namespace vthost::analyze {

inline constexpr int kSpectrogramWidth = 1200;
inline constexpr int kSpectrogramHeight = 860;
inline constexpr std::size_t kWindowFrames = 4096;
// Levels shown below the louder spectrogram's peak.
inline constexpr double kSpectrogramRangeDb = 100.0;

struct Spectra {
    std::size_t hop = 0;                   // frames between columns
    std::size_t bins = 0;                  // per column: 0 ... rate / 2
    std::vector<std::vector<float>> columns;  // levels in dB
};

// The spectra of mono, columns hop frames apart (the first window centred on frame 0).
Spectra shortTimeSpectra(const std::vector<float>& mono, std::size_t hop);

// The mean of each frame's channels of interleaved samples in the effect's
// scale (float32 as they are; int16 over 32768, int8 over 128); samples
// that are not finite count as 0.
std::vector<float> monoMix(const std::vector<unsigned char>& samples, hostsim::SampleType type, int channels);

bool writeSpectrogram(const std::vector<float>& input, const std::vector<float>& output, double sampleRate,
                      const std::string& title, const std::string& path, PictureKind kind, std::string& error);

}  // namespace vthost::analyze
