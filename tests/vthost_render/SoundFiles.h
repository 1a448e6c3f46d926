// Sound files for the tests, made and read with libsndfile directly, apart
// from vthost's own reader and writer.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendertest {

struct Sound {
    int format = 0;  // libsndfile's major | minor
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    std::vector<short> shorts;  // the samples as read by sf_readf_short (8-bit: value x 256)
    std::vector<float> floats;  // the samples as read by sf_readf_float (integers / 2^(bits-1))
};

// Writes interleaved samples; the file's encoding is format (major | minor).
void writeShorts(const std::filesystem::path& path, int format, int channels, int sampleRate,
                 const std::vector<short>& samples);
void writeFloats(const std::filesystem::path& path, int format, int channels, int sampleRate,
                 const std::vector<float>& samples);
void writeDoubles(const std::filesystem::path& path, int format, int channels, int sampleRate,
                  const std::vector<double>& samples);
// The samples as read by sf_readf_double (integers / 2^(bits-1)).
std::vector<double> readDoubles(const std::filesystem::path& path);
// Every sample read both ways.
Sound readSound(const std::filesystem::path& path);
// The floats libsndfile decodes until it stops, however many frames its
// header or estimate gives; frames is their count (shorts stay empty).
Sound decodeSound(const std::filesystem::path& path);

// Every byte of a file, for proving that it did not change.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path);

// Deterministic noise in [-amplitude, amplitude).
std::vector<float> noise(std::size_t samples, float amplitude, uint64_t seed);
// A sine of frequency Hz, amplitude a, frames frames at rate.
std::vector<float> sine(double frequency, double amplitude, int frames, double rate);

}  // namespace rendertest
