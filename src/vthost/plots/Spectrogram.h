// The time view: short-time spectra of a layer's input and of the plug-in's
// output, one above the other on one frequency axis (log, as in the
// response plot) and one level scale, so that moving bands show as moving
// ridges and notches.
#pragma once

#include <cstddef>
#include <string>

#include "vthost/plots/PlotCanvas.h"
#include "vthost/plots/ShortTimeSpectra.h"

namespace vthost::analyze {

inline constexpr int kSpectrogramWidth = 1200;
inline constexpr int kSpectrogramHeight = 860;
// Levels shown below the louder spectrogram's peak.
inline constexpr double kSpectrogramRangeDb = 100.0;

// The frames between columns for a signal of frames frames: about one
// column per pixel of the picture, and a sixteenth of the window at least.
std::size_t spectrogramHop(std::size_t frames);

// The picture's texts: the title, and a line above each spectrogram (its
// loudness), "" for none.
struct SpectrogramCaptions {
    std::string title;
    std::string input;
    std::string output;
};

// The picture of the spectra of input and output, both of frames frames
// taken spectrogramHop(frames) apart.
bool writeSpectrogram(const Spectra& input, const Spectra& output, std::size_t frames, double sampleRate,
                      const SpectrogramCaptions& captions, const std::string& path, PictureKind kind,
                      std::string& error);

}  // namespace vthost::analyze
