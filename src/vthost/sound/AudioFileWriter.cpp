/*
 * Encodes frames handed over in order and settles the output at commit. write gathers small pieces
 * in pending_, flush empties it, and writeFile converts a block for libsndfile. Output goes
 * straight to a file, to the standard output through a SoundStream when the length is known, or,
 * when it is not, to a temporary file copied to the standard output at commit. Without a commit,
 * discard closes what is open and the output stays uncommitted.
 */
#include "vthost/sound/AudioFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "vthost/sound/AudioFileSndfile.h"
#include "vthost/output/OutputFile.h"
#include "vthost/sound/FileStreams.h"
#include "vthost/sound/SoundStream.h"

namespace vthost {

struct AudioFileWriter::Handle {
    SNDFILE* file = nullptr;
    std::unique_ptr<OutputFile> output;  // OUT, or the standard output
    std::unique_ptr<SoundStream> stream; // the standard output's file, of a length known before
    int spool = -1;                      // the standard output's frames until commit, when not
};

// A negative frames means the length is unknown; 0 counts as known.
AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const OutputEncoding& encoding, SampleType type,
                                 int channels, int sampleRate, int64_t frames)
    : path_(path), file_(std::make_unique<Handle>()), type_(type), channels_(channels)
{
    if (const std::string refused = binaryOutputRefused(path); !refused.empty())
        throw AudioFileError(AudioFileError::Kind::Unwritable, refused);
    try {
        file_->output = std::make_unique<OutputFile>(path);
    } catch (const OutputFileError& e) {
        throw AudioFileError(AudioFileError::Kind::Unwritable, e.what());
    }
    int fd = file_->output->fd();
    if (path == "-" && frames < 0) {
        std::string why;
        // libsndfile may go back to fill in lengths in the header, which a pipe does not allow, so
        // the frames wait in a file that can seek.
        file_->spool = unnamedTemporary("vthost-output", why);
        if (file_->spool < 0) fail(AudioFileError::Kind::Unwritable, path, why);
        fd = file_->spool;
    }

    SF_INFO sf{};
    sf.samplerate = sampleRate;
    sf.channels = channels;
    sf.format = encoding.sndfileFormat;
    // What shapes the header, made the same way on a file and on a stream.
    auto configure = [&](SNDFILE* file) {
        // No PEAK chunk in a float file: it holds the time of writing, and the
        // same render must give the same bytes whenever it runs.
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        if (int(encoding.channelMap.size()) == channels) {
            std::vector<int> map = encoding.channelMap;
            sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)));
        }
        if (encoding.encoderQuality) {
            double quality = *encoding.encoderQuality;
            sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
        }
    };
    if (path == "-" && frames >= 0) {
        file_->stream = std::make_unique<SoundStream>(*file_->output, sf, frames, configure);
        file_->file = file_->stream->file();
        return;
    }
    // SF_FALSE leaves fd open at sf_close: it belongs to output or spool, and the spool is still
    // read afterwards.
    file_->file = sf_open_fd(fd, SFM_WRITE, &sf, SF_FALSE);
    if (file_->file != nullptr) configure(file_->file);
    if (file_->file == nullptr) {
        const std::string why = sndfileError(nullptr);
        // The destructor does not run when a constructor throws, and spool is a plain descriptor
        // that nothing else would close.
        discard();
        fail(AudioFileError::Kind::Unwritable, path, why);
    }
}

AudioFileWriter::~AudioFileWriter() { discard(); }

// Can run more than once, as each member is cleared after its release. With a stream the
// libsndfile handle is the stream's own, so sf_close is called only without one, and before the
// descriptor under it is closed.
void AudioFileWriter::discard()
{
    if (file_->file != nullptr && !file_->stream) sf_close(file_->file);
    file_->file = nullptr;
    file_->stream.reset();
    file_->output.reset();
    if (file_->spool >= 0) close(file_->spool);
    file_->spool = -1;
}

// start has to equal the frames written plus those pending: after 100 written and 20 pending, only
// 120 is taken.
bool AudioFileWriter::write(int32_t start, int32_t count, const unsigned char* frames, std::string& why)
{
    if (file_->file == nullptr || start != written_ + pendingFrames_) {
        why = displayPath(path_) + ": frames " + std::to_string(start) + " written out of order";
        return false;
    }
    const std::size_t frameBytes = std::size_t(channels_) * std::size_t(bytesPerSampleOf(type_));
    // Short writes (small chunks) are gathered into blocks.
    if (pendingFrames_ + count <= kWriteBlockFrames) {
        pending_.resize(std::size_t(kWriteBlockFrames) * frameBytes);
        std::memcpy(pending_.data() + std::size_t(pendingFrames_) * frameBytes, frames, std::size_t(count) * frameBytes);
        pendingFrames_ += count;
        // A block that is exactly full is written now; a smaller one reports true though nothing
        // has reached the file yet.
        return pendingFrames_ < kWriteBlockFrames || flush(why);
    }
    // Pending frames go first to keep the order; the new ones are then written straight from the
    // caller's buffer.
    return flush(why) && writeFile(count, frames, why);
}

bool AudioFileWriter::flush(std::string& why)
{
    const int32_t frames = pendingFrames_;
    // Cleared even when the write fails, so written_ falls behind and a next write that carries on
    // is refused.
    pendingFrames_ = 0;
    return frames == 0 || writeFile(frames, pending_.data(), why);
}

bool AudioFileWriter::writeFile(int32_t count, const unsigned char* frames, std::string& why)
{
    // A value left from an earlier call would otherwise be reported as this write's error.
    errno = 0;
    sf_count_t done = 0;
    if (type_ == SampleType::Int16) {
        done = sf_writef_short(file_->file, reinterpret_cast<const short*>(frames), count);
    } else if (type_ == SampleType::Float32) {
        done = sf_writef_float(file_->file, reinterpret_cast<const float*>(frames), count);
    } else {
        const std::size_t channels = std::size_t(channels_);
        shorts_.resize(std::size_t(kBlockFrames) * channels);
        while (done < count) {
            const sf_count_t n = std::min<sf_count_t>(kBlockFrames, count - done);
            // -128 becomes -32768 and 127 becomes 32512, so the product fits a short.
            const unsigned char* in = frames + std::size_t(done) * channels;
            // libsndfile writes 8-bit samples from the top byte of a short.
            for (std::size_t i = 0; i < std::size_t(n) * channels; ++i) shorts_[i] = short(int8_t(in[i]) * 256);
            const sf_count_t got = sf_writef_short(file_->file, shorts_.data(), n);
            done += std::max<sf_count_t>(got, 0);
            if (got != n) break;
        }
    }
    if (done != count) {
        const int error = errno;
        const int sndfileError = sf_error(file_->file);
        why = displayPath(path_) + ": " +
              (error != 0                          ? errnoText(error)
               : sndfileError != SF_ERR_NO_ERROR ? std::string(sf_error_number(sndfileError))
                                                  : "wrote " + std::to_string(done) + " of " + std::to_string(count) +
                                                        " frames");
        return false;
    }
    written_ += count;
    return true;
}

// The order matters: flush the rest, close the encoder so that it can finish the header and data,
// copy the spool, then commit the output. The spool and the output are touched only if the steps
// before them succeeded.
void AudioFileWriter::commit()
{
    std::string problem;
    if (!flush(problem)) {
        discard();
        throw AudioFileError(AudioFileError::Kind::Unwritable, problem);
    }
    errno = 0;
    if (file_->stream) {
        problem = file_->stream->close();
        if (!problem.empty()) problem = "the standard output: " + problem;
    } else if (const int closed = sf_close(file_->file); closed != 0) {
        problem = displayPath(path_) + ": " + (errno != 0 ? errnoText(errno) : sf_error_number(closed));
    }
    // Closed above, so discard must not close it again.
    file_->file = nullptr;
    // Writing leaves the offset away from the start, and the copy has to begin at the first byte.
    if (problem.empty() && file_->spool >= 0)
        problem = lseek(file_->spool, 0, SEEK_SET) != 0 ? errnoText(errno)
                                                        : copyAll(file_->spool, STDOUT_FILENO, "the standard output");
    try {
        if (problem.empty() && file_->output) file_->output->commit();
    } catch (const OutputFileError& e) {
        problem = e.what();
    }
    discard();
    if (!problem.empty()) throw AudioFileError(AudioFileError::Kind::Unwritable, problem);
}

// Writes a whole layer in one call; a layer of no frames skips the write but is still committed.
void writeAudioFile(const std::filesystem::path& path, const OutputEncoding& encoding,
                    const hostsim::LayerAudio& layer)
{
    const std::optional<SampleType> type = layer.sampleType();
    if (!type) fail(AudioFileError::Kind::Unsupported, path, "the samples are of no type vthost writes");
    AudioFileWriter writer(path, encoding, *type, layer.channelCount, int(layer.sampleRate));
    std::string why;
    if (layer.frames() > 0 && !writer.write(0, layer.frames(), layer.samples.data(), why))
        throw AudioFileError(AudioFileError::Kind::Unwritable, why);
    writer.commit();
}

}  // namespace vthost

