#include "vthost/sound/AudioFile.h"

#include <sys/stat.h>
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
#include "vthost/sound/FileStreams.h"

namespace vthost {

struct AudioFileWriter::Handle {
    SNDFILE* file = nullptr;
    int fd = -1;
};

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const OutputEncoding& encoding, SampleType type,
                                 int channels, int sampleRate)
    : path_(path), file_(std::make_unique<Handle>()), type_(type), channels_(channels)
{
    std::error_code ec;
    std::filesystem::path directory;
    if (path == "-") {
        if (isatty(STDOUT_FILENO) != 0)
            fail(AudioFileError::Kind::Unwritable, "standard output", "a terminal; send it to a file or a pipe");
        directory = std::filesystem::temp_directory_path(ec);
    } else {
        // Through a link to the file it names, as writing the link would.
        if (std::filesystem::is_symlink(path, ec)) {
            const std::filesystem::path target = std::filesystem::canonical(path, ec);
            if (!ec) path_ = target;
        }
        const std::filesystem::file_status status = std::filesystem::status(path_, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            fail(AudioFileError::Kind::Unwritable, path, "exists and is no regular file");
        // Renaming would replace a file its owner made read-only; writing it would not.
        if (std::filesystem::exists(status) && access(path_.c_str(), W_OK) != 0)
            fail(AudioFileError::Kind::Unwritable, path, errnoText(errno));
        directory = path_.parent_path();
    }
    if (directory.empty()) directory = ".";
    const std::string base = path == "-" ? "vthost-output" : path_.filename().string();
    std::string name = (directory / ("." + base + ".vthost-XXXXXX")).string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        fail(AudioFileError::Kind::Unwritable, path, "cannot create a file in " + displayPath(directory) + ": " + errnoText(error));
    }
    temporary_ = name;
    file_->fd = fd;
    removeOnEarlyEnd(temporary_);
    // The permissions a new file would get, or those of the file replaced.
    struct stat existing {};
    mode_t mode = 0;
    if (path != "-" && ::stat(path_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);

    SF_INFO sf{};
    sf.samplerate = sampleRate;
    sf.channels = channels;
    sf.format = encoding.sndfileFormat;
    file_->file = sf_open_fd(fd, SFM_WRITE, &sf, SF_FALSE);
    // No PEAK chunk in a float file: it holds the time of writing, and the
    // same render must give the same bytes whenever it runs.
    if (file_->file != nullptr) sf_command(file_->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (file_->file != nullptr && int(encoding.channelMap.size()) == channels) {
        std::vector<int> map = encoding.channelMap;
        sf_command(file_->file, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)));
    }
    if (file_->file != nullptr && encoding.encoderQuality) {
        double quality = *encoding.encoderQuality;
        sf_command(file_->file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    if (file_->file == nullptr) {
        const std::string why = sf_strerror(nullptr);
        discard();
        fail(AudioFileError::Kind::Unwritable, path, why);
    }
}

AudioFileWriter::~AudioFileWriter() { discard(); }

void AudioFileWriter::discard()
{
    if (file_->file != nullptr) sf_close(file_->file);
    file_->file = nullptr;
    if (file_->fd >= 0) close(file_->fd);
    file_->fd = -1;
    if (!temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        temporary_.clear();
        forgetOnEarlyEnd();
    }
}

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
        return pendingFrames_ < kWriteBlockFrames || flush(why);
    }
    return flush(why) && writeFile(count, frames, why);
}

bool AudioFileWriter::flush(std::string& why)
{
    const int32_t frames = pendingFrames_;
    pendingFrames_ = 0;
    return frames == 0 || writeFile(frames, pending_.data(), why);
}

bool AudioFileWriter::writeFile(int32_t count, const unsigned char* frames, std::string& why)
{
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

void AudioFileWriter::commit()
{
    std::string problem;
    if (!flush(problem)) {
        discard();
        throw AudioFileError(AudioFileError::Kind::Unwritable, problem);
    }
    errno = 0;
    if (const int closed = sf_close(file_->file); closed != 0)
        problem = errno != 0 ? errnoText(errno) : sf_error_number(closed);
    file_->file = nullptr;
    if (problem.empty() && fsync(file_->fd) != 0) problem = errnoText(errno);
    const int fd = file_->fd;
    file_->fd = -1;
    if (problem.empty() && path_ == "-")
        problem = lseek(fd, 0, SEEK_SET) != 0 ? errnoText(errno) : copyAll(fd, STDOUT_FILENO, "the standard output");
    if (close(fd) != 0 && problem.empty()) problem = errnoText(errno);
    if (problem.empty() && path_ != "-" && std::rename(temporary_.c_str(), path_.c_str()) != 0)
        problem = errnoText(errno);
    if (path_ == "-") {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
    if (!problem.empty()) {
        discard();
        fail(AudioFileError::Kind::Unwritable, path_, problem);
    }
    temporary_.clear();
    forgetOnEarlyEnd();
}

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

