/*
 * Subtracts one sound file from another block by block and gathers figures per channel in a single
 * pass. compareSoundFiles returns early with mismatch set when channel counts or rates differ;
 * otherwise it puts both readers on one sample type before the first read. The same pass can write
 * the differences to a third file, which is committed only after the last block. Read and write
 * failures leave as AudioFileError, while a mismatch is an ordinary result.
 */
#include "vthost/sound/SoundDifference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vthost {

namespace {

constexpr int32_t kBlockFrames = 65536;

SampleType commonType(const AudioFileInfo& a, const AudioFileInfo& b, bool& integer)
{
    // Two Int16 files stay Int16, but Int16 against Int8, or a file with no ownType, falls back to
    // Float32 with integer false.
    integer = a.ownType && a.ownType == b.ownType && *a.ownType != SampleType::Float32;
    return integer ? *a.ownType : SampleType::Float32;
}

}  // namespace

double ChannelDifference::rms(int64_t frames) const
{
    // Without the test, no frames would give 0/0, a NaN.
    return frames > 0 ? std::sqrt(sumOfSquares / double(frames)) : 0.0;
}

bool SoundDifference::identical() const
{
    // After a mismatch channels is empty and all_of would be true for it, so this test has to come
    // first.
    if (!mismatch.empty() || lengthsDiffer()) return false;
    return std::all_of(channels.begin(), channels.end(), [](const ChannelDifference& c) { return c.firstFrame < 0; });
}

double SoundDifference::largest() const
{
    double largest = 0.0;
    for (const ChannelDifference& c : channels) largest = std::max(largest, c.largest);
    return largest;
}

double lastPlace(SampleType type)
{
    switch (type) {
    case SampleType::Int16: return 1.0 / 32768.0;
    case SampleType::Int8: return 1.0 / 128.0;
    case SampleType::Float32: break;
    }
    // Float has no fixed step, so a caller must not divide by this result.
    return 0.0;
}

SoundDifference compareSoundFiles(const std::filesystem::path& a, const std::filesystem::path& b,
                                  const std::optional<std::filesystem::path>& diffOut)
{
    AudioFileReader readerA(a);
    AudioFileReader readerB(b);
    SoundDifference result;
    result.a = readerA.info();
    result.b = readerB.info();
    if (result.a.channels != result.b.channels || result.a.sampleRate != result.b.sampleRate) {
        result.mismatch = "A has " + std::to_string(result.a.channels) + " channels at " +
                          std::to_string(result.a.sampleRate) + " Hz, B " + std::to_string(result.b.channels) +
                          " at " + std::to_string(result.b.sampleRate) + " Hz";
        return result;
    }
    result.type = commonType(result.a, result.b, result.integer);
    readerA.readAs(result.type);
    readerB.readAs(result.type);
    const int channels = result.a.channels;
    // Frames past the shorter file's end are not examined; only lengthsDiffer tells of them.
    result.framesCompared = std::min(result.a.frames, result.b.frames);
    result.channels.assign(std::size_t(channels), ChannelDifference{});

    std::unique_ptr<AudioFileWriter> writer;
    if (diffOut) {
        const OutputEncoding encoding =
            outputEncodingFor(*diffOut, SampleType::Float32, channels, result.a.sampleRate);
        writer = std::make_unique<AudioFileWriter>(*diffOut, encoding, SampleType::Float32, channels,
                                                   result.a.sampleRate);
    }
    const std::size_t bytes = std::size_t(bytesPerSampleOf(result.type));
    const std::size_t samplesPerBlock = std::size_t(kBlockFrames) * std::size_t(channels);
    std::vector<unsigned char> blockA(samplesPerBlock * bytes);
    std::vector<unsigned char> blockB(samplesPerBlock * bytes);
    std::vector<float> difference(writer ? samplesPerBlock : 0);
    std::string why;
    for (int64_t start = 0; start < result.framesCompared; start += kBlockFrames) {
        // For 150000 frames the blocks start at 0, 65536 and 131072, and the last holds 18928.
        const int32_t count = int32_t(std::min<int64_t>(kBlockFrames, result.framesCompared - start));
        if (!readerA.read(int32_t(start), count, blockA.data(), why) ||
            !readerB.read(int32_t(start), count, blockB.data(), why))
            throw AudioFileError(AudioFileError::Kind::Unreadable, why);
        for (int32_t frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                // Samples are interleaved: in stereo, frame 3 of channel 1 is sample 7, at byte 14
                // for Int16.
                const std::size_t at = std::size_t(frame) * std::size_t(channels) + std::size_t(channel);
                // Equal bytes are no difference, NaNs included.
                const bool same = std::memcmp(&blockA[at * bytes], &blockB[at * bytes], bytes) == 0;
                const double d = same ? 0.0
                                      : hostsim::sampleToDouble(result.type, &blockA[at * bytes]) -
                                            hostsim::sampleToDouble(result.type, &blockB[at * bytes]);
                // Stored before the skip below, because the buffer is reused and an equal sample
                // must overwrite the last block's value with 0.
                if (writer) difference[at] = float(d);
                // +0 against -0 is equal in value.
                if (same || d == 0.0) continue;
                ChannelDifference& c = result.channels[std::size_t(channel)];
                // A NaN or an infinity against anything else is the largest difference there is.
                const double magnitude = std::isfinite(d) ? std::fabs(d) : HUGE_VAL;
                // Frames are visited in ascending order, so the first one stored is the earliest.
                if (c.firstFrame < 0) c.firstFrame = start + frame;
                // The strict comparison keeps the earliest of several equally large differences.
                if (magnitude > c.largest) {
                    c.largest = magnitude;
                    c.largestFrame = start + frame;
                }
                // One infinite magnitude makes the sum, and so the channel's rms, infinite.
                c.sumOfSquares += magnitude * magnitude;
            }
        }
        if (writer && !writer->write(int32_t(start), count, reinterpret_cast<const unsigned char*>(difference.data()), why))
            throw AudioFileError(AudioFileError::Kind::Unwritable, why);
    }
    if (writer) writer->commit();
    return result;
}

}  // namespace vthost
