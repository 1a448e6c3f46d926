/*
 * Reads frames of a sound file as interleaved samples of one chosen type. A request is answered
 * from a block held in memory or goes to readFile, which seeks in a seekable file or hands a
 * stream to readStream; both end in decode, which picks the libsndfile call for the pair of file
 * encoding and wanted type. position_ is the next frame libsndfile will give, and decode moves it.
 * The sample type must be settled before the first read, because buffered bytes are laid out in
 * it.
 */
#include "vthost/sound/AudioFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vthost/sound/AudioFileOpen.h"
#include "vthost/sound/AudioFileSndfile.h"
#include "vthost/sound/FileStreams.h"

namespace vthost {

struct AudioFileReader::Handle {
    OpenedSound sound;
    int minor = 0;
    // A stream read as it comes is read forward only; the frames it has
    // passed are kept here unless the reads will only go forward.
    bool forwardOnly = false;
    // Holds the decoded frames in order from frame 0 with no gap, so frame f starts at byte f *
    // frameBytes.
    Spool passed;
    std::vector<unsigned char> skipped;  // frames passed over on the way to a read
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path) : path_(path), file_(std::make_unique<Handle>())
{
    SF_INFO sf;
    info_ = openForReading(path, sf, file_->sound);
    // Keeps the encoding bits only: WAV with 16-bit PCM is 0x010002, which leaves 0x0002.
    file_->minor = sf.format & SF_FORMAT_SUBMASK;
    if (info_.ownType) type_ = *info_.ownType;
}

// An empty type asks for the encoding's own type, and it throws when there is none. Call it before
// reading: the read-ahead block and the kept frames are not converted when type_ changes.
void AudioFileReader::readAs(std::optional<SampleType> type)
{
    if (!type) type = info_.ownType;
    if (!type)
        fail(AudioFileError::Kind::Unsupported, path_,
             "samples encoded as \"" + info_.encoding + "\", which the effect does not take as they are");
    type_ = *type;
}

AudioFileReader::~AudioFileReader() = default;

void AudioFileReader::readForwardOnly() { file_->forwardOnly = true; }

SoundDesc AudioFileReader::sound() const
{
    SoundDesc sound{};
    sound.sampleRate = double(info_.sampleRate);
    sound.channelCount = int16_t(info_.channels);
    sound.format = soundFormatOf(type_);
    sound.bytesPerSample = bytesPerSampleOf(type_);
    return sound;
}

// Frames are counted from 0, and to must hold count frames of type_. On false, why holds the
// reason.
bool AudioFileReader::read(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    const std::size_t frameBytes = std::size_t(info_.channels) * std::size_t(bytesPerSampleOf(type_));
    // Summed in 64 bits, since start + count can pass the int32_t range.
    const int64_t end = int64_t(start) + count;
    if (start >= aheadStart_ && end <= aheadStart_ + aheadFrames_) {
        std::memcpy(to, ahead_.data() + std::size_t(start - aheadStart_) * frameBytes, std::size_t(count) * frameBytes);
        return true;
    }
    if (count >= kReadAheadFrames) return readFile(start, count, to, why);
    // Short reads (small chunks) come from a block read ahead.
    const int32_t frames = int32_t(std::min<int64_t>(kReadAheadFrames, info_.frames - start));
    ahead_.resize(std::size_t(kReadAheadFrames) * frameBytes);
    // Emptied first: a failed read leaves the block partly overwritten, and no later read may be
    // served from it.
    aheadFrames_ = 0;
    // Near the end the larger length wins: with 100 frames in the file, 10 asked at 95 gives
    // frames = 5 but still reads 10, so the shortfall is reported and no stale bytes are copied.
    if (!readFile(start, std::max(frames, count), ahead_.data(), why)) return false;
    aheadStart_ = start;
    aheadFrames_ = std::max(frames, count);
    std::memcpy(to, ahead_.data(), std::size_t(count) * frameBytes);
    return true;
}

bool AudioFileReader::readFile(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    if (file_->sound.tee != nullptr) return readStream(start, count, to, why);
    SNDFILE* file = file_->sound.file->get();
    if (start != position_) {
        if (sf_seek(file, start, SEEK_SET) != start) {
            const int error = sf_error(file);
            why = displayPath(path_) + ": cannot seek to frame " + std::to_string(start) +
                  (error != SF_ERR_NO_ERROR ? std::string(": ") + sf_error_number(error) : std::string());
            return false;
        }
        position_ = start;
    }
    if (!decode(count, to, why)) {
        position_ = -1;  // unknown: seek before the next read
        return false;
    }
    return true;
}

// Frames behind position_ come from passed, unless forwardOnly refuses them; frames ahead are
// decoded up to start and then into to. With position_ at 1000, 200 frames from 900 take 100 from
// passed and 100 from decode.
bool AudioFileReader::readStream(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    const std::size_t frameBytes = std::size_t(info_.channels) * std::size_t(bytesPerSampleOf(type_));
    const int64_t end = int64_t(start) + count;
    Handle& h = *file_;
    if (start < position_) {
        if (h.forwardOnly) {
            why = displayPath(path_) + ": read as it comes, it cannot go back to frame " + std::to_string(start) +
                  " from " + std::to_string(position_);
            return false;
        }
        const int64_t kept = std::min(end, position_);
        if (!h.passed.readAt(uint64_t(start) * frameBytes, to, std::size_t(kept - start) * frameBytes, why)) {
            why = displayPath(path_) + ": " + why;
            return false;
        }
    }
    // Frames from the stream's position on: those before start passed over, the rest read into to.
    while (position_ < end) {
        const bool before = position_ < start;
        // Going from 1000 to 10000 takes blocks of 4096, 4096 and 808; the wanted frames then come
        // in one go.
        const int32_t n = int32_t(before ? std::min<int64_t>(kBlockFrames, start - position_) : end - position_);
        if (before) h.skipped.resize(std::size_t(n) * frameBytes);
        unsigned char* into = before ? h.skipped.data() : to + std::size_t(position_ - start) * frameBytes;
        if (!decode(n, into, why)) {
            if (const std::string error = h.sound.tee->error(); !error.empty()) why += " (" + error + ")";
            return false;
        }
        // Passed-over frames are kept too, or byte offsets into passed would no longer match frame
        // numbers.
        if (!h.forwardOnly && !h.passed.append(into, std::size_t(n) * frameBytes, why)) {
            why = displayPath(path_) + ": " + why;
            return false;
        }
    }
    return true;
}

// Decodes the next count frames in type_ and advances position_ by those it got, also when it
// fails for running short. The direct calls fill to as short or float, so it must be aligned for
// them.
bool AudioFileReader::decode(int32_t count, unsigned char* to, std::string& why)
{
    SNDFILE* file = file_->sound.file->get();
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
            // Unsigned 8-bit files come out signed: byte 200 arrives as 72 * 256 = 18432 and is
            // stored as 72.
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
        return false;
    }
    return true;
}

// Loads the whole file at once; a file of no frames gives an empty layer without a read.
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
