/*
 * Copies a sound block by block from a reader that delivers float32 to a writer of the same rate,
 * channels and length. Any failed block ends the copy with an AudioFileError before the commit.
 */
#include "vthost/preview/OriginalSound.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vthost::preview {

namespace {

// Frames decoded at a time.
constexpr int32_t kBlockFrames = 65536;

}  // namespace

AudioFileInfo decodeOriginal(const std::filesystem::path& input, const std::filesystem::path& wav)
{
    AudioFileReader reader(input);
    reader.readAs(SampleType::Float32);
    const AudioFileInfo& info = reader.info();
    OutputRequest request;
    request.channels = info.channels;
    request.sampleRate = info.sampleRate;
    request.frames = reader.frames();
    AudioFileWriter writer(wav, outputEncodingFor(wav, request), SampleType::Float32, info.channels,
                           info.sampleRate, reader.frames());
    std::vector<unsigned char> block(std::size_t(kBlockFrames) * std::size_t(info.channels) * sizeof(float));
    std::string why;
    for (int32_t start = 0; start < reader.frames(); start += kBlockFrames) {
        // The last block is the remainder: 150000 frames are copied as 65536, 65536 and 18928.
        const int32_t count = std::min(kBlockFrames, reader.frames() - start);
        if (!reader.read(start, count, block.data(), why))
            throw AudioFileError(AudioFileError::Kind::Unreadable, why);
        if (!writer.write(start, count, block.data(), why))
            throw AudioFileError(AudioFileError::Kind::Unwritable, why);
    }
    // Reached only after every block was written, so a partial copy is never committed.
    writer.commit();
    return info;
}

}  // namespace vthost::preview
