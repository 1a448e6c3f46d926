// The spectra behind vthost analyze --spectrogram: a sound file rendered
// through the effect as render does it for a layer (the file's own sample
// type, float32 for other encodings; quality 1; spans of one video frame,
// in order; the keyframes moving), the input's and the output's mono mixes
// taken into short-time spectra as they stream by. Neither the file nor
// the output is ever held whole: memory stays flat however long the file.
// The loudness of both is measured during the render, through the meters
// render's summary uses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vthost/cli/ParamOptions.h"
#include "vthost/plots/ShortTimeSpectra.h"
#include "vthost/sound/Loudness.h"

namespace vthost::analyze {

struct SpectrogramJob {
    std::filesystem::path plugin;
    std::filesystem::path input;
    const ParamOptions* params = nullptr;
    // The share done, 0 ... 1: the input's pass, then the render's.
    std::function<void(double)> progress;
};

struct RenderedSpectra {
    int status = 0;              // an ExitStatus; ExitOk when all went well
    std::string failure;         // one line when status is not ExitOk
    std::string lateKeyframes;   // keyframes past the file's end (keyframesPastEnd), or ""
    double sampleRate = 0.0;
    std::size_t frames = 0;
    Spectra input;
    Spectra output;
    // Of every frame read and written; the output's once the render ran to its end.
    std::unique_ptr<LoudnessMeter> inputLoudness;
    std::unique_ptr<LoudnessMeter> outputLoudness;
};

// Throws AudioFileError when the file cannot be read.
RenderedSpectra renderSpectra(const SpectrogramJob& job);

}  // namespace vthost::analyze
