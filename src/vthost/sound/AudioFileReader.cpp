#include "vthost/sound/AudioFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "vthost/sound/AudioFileHeader.h"
#include "vthost/sound/AudioFileSndfile.h"
#include "vthost/sound/FileStreams.h"

namespace vthost {

namespace {

// An open libsndfile handle, closed when the scope ends.
class SoundFile {
public:
    SoundFile(const std::filesystem::path& path, int mode, SF_INFO& info)
        : file_(sf_open(path.string().c_str(), mode, &info))
    {
    }
    // Takes fd over: it is closed with the file.
    SoundFile(int fd, int mode, SF_INFO& info) : file_(sf_open_fd(fd, mode, &info, SF_TRUE))
    {
        if (file_ == nullptr) ::close(fd);
    }
    ~SoundFile() { close(); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    SNDFILE* get() const { return file_; }
    // sf_close's result; 0 when already closed.
    int close()
    {
        const int result = file_ != nullptr ? sf_close(file_) : 0;
        file_ = nullptr;
        return result;
    }

private:
    SNDFILE* file_;
};

// The frames an MPEG file decodes to, counted by decoding it: without a
// gapless header libsndfile only estimates them from the bitrate. -1 when
// it cannot be read through and back to its start.
int64_t decodedFrames(SNDFILE* file, int channels)
{
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(channels));
    int64_t frames = 0;
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), kBlockFrames)) > 0;) frames += got;
    return sf_seek(file, 0, SEEK_SET) == 0 ? frames : -1;
}

// How long a FIFO may stay without a writer before the read gives up.
constexpr int kFifoWaitSeconds = 10;

// The whole of a stream in a temporary file that can be sought in.
int keptStream(int fd, const std::filesystem::path& path)
{
    std::string why;
    const int copy = keepStream(fd, why);
    if (copy < 0) fail(AudioFileError::Kind::Unreadable, path, why);
    return copy;
}

// Opens path for reading, once, and checks what vthost can hold of it. "-"
// is the standard input; it and pipes are kept in a temporary file first.
AudioFileInfo openForReading(const std::filesystem::path& path, SF_INFO& sf, std::unique_ptr<SoundFile>& file)
{
    sf = SF_INFO{};
    if (path == "-") {
        if (isatty(STDIN_FILENO) != 0)
            fail(AudioFileError::Kind::Unreadable, path, "the standard input is a terminal; pipe a sound file into it");
        file = std::make_unique<SoundFile>(keptStream(STDIN_FILENO, "standard input"), SFM_READ, sf);
    } else {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            fail(AudioFileError::Kind::Unreadable, path, ec.message());
        if (!std::filesystem::exists(status)) fail(AudioFileError::Kind::Unreadable, path, "no such file");
        if (std::filesystem::is_directory(status))
            fail(AudioFileError::Kind::Unreadable, path, "a directory, not a sound file");
        if (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status)) {
            std::string why;
            const int fd = openFifo(path, kFifoWaitSeconds, why);
            if (fd < 0) fail(AudioFileError::Kind::Unreadable, path, why);
            const int copy = keptStream(fd, path);
            ::close(fd);
            file = std::make_unique<SoundFile>(copy, SFM_READ, sf);
        } else {
            file = std::make_unique<SoundFile>(path, SFM_READ, sf);
        }
    }
    if (file->get() == nullptr) fail(AudioFileError::Kind::Unreadable, path, sndfileError(nullptr));

    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int minor = sf.format & SF_FORMAT_SUBMASK;
    if (sf.channels < 1 || sf.channels > INT16_MAX)
        fail(AudioFileError::Kind::Unsupported, path, std::to_string(sf.channels) + " channels");
    if (sf.samplerate < 1) fail(AudioFileError::Kind::Unsupported, path, "sample rate " + std::to_string(sf.samplerate));
    // The host counts sample frames in signed 32 bits.
    if (sf.frames < 0 || sf.frames > INT32_MAX)
        fail(AudioFileError::Kind::Unsupported, path,
             std::to_string(sf.frames) + " frames, more than the host's 32-bit sample positions reach");

    AudioFileInfo info;
    info.container = inputContainerName(major);
    info.encoding = formatName(minor);
    info.ownType = ownTypeOf(minor);
    info.narrowing = narrowingOf(minor);
    info.lossy = isLossyEncoding(minor);
    info.channels = sf.channels;
    info.sampleRate = sf.samplerate;
    info.frames = sf.frames;
    if (info.lossy) info.notes.push_back("lossy " + info.encoding + ": decoded to 32-bit float samples");
    if (major == SF_FORMAT_MPEG) {
        info.frames = decodedFrames(file->get(), sf.channels);
        if (info.frames < 0) fail(AudioFileError::Kind::Unreadable, path, "cannot seek back to its start");
        // With a gapless header libsndfile removes the encoder's delay and padding, and knows the length.
        if (info.frames != sf.frames)
            info.notes.push_back("no gapless header: libsndfile estimated " + std::to_string(sf.frames) +
                                 " frames, " + std::to_string(info.frames) +
                                 " decode, the encoder's delay at the start and its padding at the end included");
    }
    const HeaderClaims claims = headerClaims(file->get(), sf);
    info.claimedFrames = claims.claimedFrames;
    info.unclaimedBytes = claims.unclaimedBytes;
    info.unclaimedFrames = claims.unclaimedFrames;
    info.channelMap.resize(std::size_t(sf.channels));
    if (sf_command(file->get(), SFC_GET_CHANNEL_MAP_INFO, info.channelMap.data(),
                   int(info.channelMap.size() * sizeof(int))) != SF_TRUE)
        info.channelMap.clear();
    return info;
}

}  // namespace

AudioFileInfo probeAudioFile(const std::filesystem::path& path)
{
    SF_INFO sf;
    std::unique_ptr<SoundFile> file;
    return openForReading(path, sf, file);
}

struct AudioFileReader::Handle {
    std::unique_ptr<SoundFile> file;
    int minor = 0;
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path) : path_(path), file_(std::make_unique<Handle>())
{
    SF_INFO sf;
    info_ = openForReading(path, sf, file_->file);
    file_->minor = sf.format & SF_FORMAT_SUBMASK;
    if (info_.ownType) type_ = *info_.ownType;
}

void AudioFileReader::readAs(std::optional<SampleType> type)
{
    if (!type) type = info_.ownType;
    if (!type)
        fail(AudioFileError::Kind::Unsupported, path_,
             "samples encoded as \"" + info_.encoding + "\", which the effect does not take as they are");
    type_ = *type;
}

AudioFileReader::~AudioFileReader() = default;

SoundDesc AudioFileReader::sound() const
{
    SoundDesc sound{};
    sound.sampleRate = double(info_.sampleRate);
    sound.channelCount = int16_t(info_.channels);
    sound.format = soundFormatOf(type_);
    sound.bytesPerSample = bytesPerSampleOf(type_);
    return sound;
}

bool AudioFileReader::read(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    const std::size_t frameBytes = std::size_t(info_.channels) * std::size_t(bytesPerSampleOf(type_));
    const int64_t end = int64_t(start) + count;
    if (start >= aheadStart_ && end <= aheadStart_ + aheadFrames_) {
        std::memcpy(to, ahead_.data() + std::size_t(start - aheadStart_) * frameBytes, std::size_t(count) * frameBytes);
        return true;
    }
    if (count >= kReadAheadFrames) return readFile(start, count, to, why);
    // Short reads (small chunks) come from a block read ahead.
    const int32_t frames = int32_t(std::min<int64_t>(kReadAheadFrames, info_.frames - start));
    ahead_.resize(std::size_t(kReadAheadFrames) * frameBytes);
    aheadFrames_ = 0;
    if (!readFile(start, std::max(frames, count), ahead_.data(), why)) return false;
    aheadStart_ = start;
    aheadFrames_ = std::max(frames, count);
    std::memcpy(to, ahead_.data(), std::size_t(count) * frameBytes);
    return true;
}

bool AudioFileReader::readFile(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    SNDFILE* file = file_->file->get();
    if (start != position_) {
        if (sf_seek(file, start, SEEK_SET) != start) {
            const int error = sf_error(file);
            why = displayPath(path_) + ": cannot seek to frame " + std::to_string(start) +
                  (error != SF_ERR_NO_ERROR ? std::string(": ") + sf_error_number(error) : std::string());
            return false;
        }
        position_ = start;
    }
    const std::size_t channels = std::size_t(info_.channels);
    const int minor = file_->minor;
    sf_count_t done = 0;  // frames converted so far
    // The file's own 16-bit samples are read as they are, and float from
    // encodings whose every value a float holds exactly (libsndfile divides
    // by a power of two); every other pair goes through doubles.
    // A lossy decoder's output is float.
    const bool exactInFloat = minor == SF_FORMAT_FLOAT || minor == SF_FORMAT_PCM_16 || minor == SF_FORMAT_PCM_24 ||
                              minor == SF_FORMAT_PCM_S8 || minor == SF_FORMAT_PCM_U8 || isLossyEncoding(minor);
    if (type_ == SampleType::Int16 && minor == SF_FORMAT_PCM_16) {
        done = std::max<sf_count_t>(sf_readf_short(file, reinterpret_cast<short*>(to), count), 0);
    } else if (type_ == SampleType::Float32 && exactInFloat) {
        done = std::max<sf_count_t>(sf_readf_float(file, reinterpret_cast<float*>(to), count), 0);
    } else if (type_ == SampleType::Int8 && (minor == SF_FORMAT_PCM_S8 || minor == SF_FORMAT_PCM_U8)) {
        shorts_.resize(std::size_t(kBlockFrames) * channels);
        while (done < count) {
            const sf_count_t got = sf_readf_short(file, shorts_.data(), std::min<sf_count_t>(kBlockFrames, count - done));
            if (got <= 0) break;
            unsigned char* out = to + std::size_t(done) * channels;
            // libsndfile hands 8-bit samples as the top byte of a short.
            for (std::size_t i = 0; i < std::size_t(got) * channels; ++i)
                out[i] = static_cast<unsigned char>(int8_t(shorts_[i] >> 8));
            done += got;
        }
    } else {
        doubles_.resize(std::size_t(kBlockFrames) * channels);
        const std::size_t bytes = std::size_t(bytesPerSampleOf(type_));
        while (done < count) {
            const sf_count_t got = sf_readf_double(file, doubles_.data(), std::min<sf_count_t>(kBlockFrames, count - done));
            if (got <= 0) break;
            unsigned char* out = to + std::size_t(done) * channels * bytes;
            for (std::size_t i = 0; i < std::size_t(got) * channels; ++i)
                hostsim::doubleToSample(type_, doubles_[i], out + bytes * i);
            done += got;
        }
    }
    position_ += done;
    if (done < count) {
        const int error = sf_error(file);
        why = displayPath(path_) + ": read " + std::to_string(position_) + " of " + std::to_string(info_.frames) +
              " frames: " + (error != SF_ERR_NO_ERROR ? sf_error_number(error) : "the file ends early");
        position_ = -1;  // unknown: seek before the next read
        return false;
    }
    return true;
}

hostsim::LayerAudio readAudioFile(const std::filesystem::path& path, std::optional<SampleType> type)
{
    AudioFileReader reader(path);
    reader.readAs(type);
    hostsim::LayerAudio layer =
        hostsim::silentLayer(reader.type(), reader.sound().sampleRate, reader.info().channels, reader.frames());
    std::string why;
    if (reader.frames() > 0 && !reader.read(0, reader.frames(), layer.samples.data(), why))
        throw AudioFileError(AudioFileError::Kind::Unreadable, why);
    return layer;
}

}  // namespace vthost
