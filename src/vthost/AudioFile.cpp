/*
 * Reads and writes WAV, AIFF and FLAC files through libsndfile, converting between a file's
 * encoding and three sample types. On the way in, openForReading opens and checks a file for
 * probing and for AudioFileReader, whose short reads are served from a block read ahead. On the
 * way out, outputEncodingFor picks the format and AudioFileWriter gathers frames, strictly in
 * order, into a temporary file that commit puts in place. A writer destroyed without a commit
 * removes that file. Opening and committing report failure by throwing AudioFileError, while read
 * and write return false and fill in why.
 */
#include "vthost/AudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "vthost/FileStreams.h"

namespace vthost {

namespace {

// Frames converted per pass through the scratch buffers, which bounds their size at 4096 times the
// channel count however long the request is.
constexpr sf_count_t kBlockFrames = 4096;

// u8string gives char8_t text in C++20, which does not convert to std::string, so its bytes are
// copied across.
std::string displayPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Puts the path and a colon before why, so callers give the reason alone. As it does not return,
// the code after a failed check can rely on the condition it tested.
[[noreturn]] void fail(AudioFileError::Kind kind, const std::filesystem::path& path, const std::string& why)
{
    throw AudioFileError(kind, displayPath(path) + ": " + why);
}

// libsndfile's name of a major or minor format.
std::string formatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "format 0x" + std::to_string(format);
    return info.name;
}

// WAVEX is WAV with the extensible header, so both count as Wav. An unlisted format gives nullopt,
// which openForReading reports as Unsupported.
std::optional<Container> containerOfMajor(int major)
{
    switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return Container::Wav;
    case SF_FORMAT_AIFF: return Container::Aiff;
    case SF_FORMAT_FLAC: return Container::Flac;
    default: return std::nullopt;
    }
}

int majorOf(Container container)
{
    switch (container) {
    case Container::Wav: return SF_FORMAT_WAV;
    case Container::Aiff: return SF_FORMAT_AIFF;
    case Container::Flac: return SF_FORMAT_FLAC;
    }
    return SF_FORMAT_WAV;
}

// Doubles count as Float32 although that narrows them. Encodings such as 24-bit PCM have no type
// of their own here, so reading them needs one named to readAs.
std::optional<SampleType> ownTypeOf(int minor)
{
    switch (minor) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return SampleType::Float32;
    case SF_FORMAT_PCM_16: return SampleType::Int16;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return SampleType::Int8;
    default: return std::nullopt;
    }
}

// An open libsndfile handle, closed when the scope ends.
class SoundFile {
public:
    // A failed open leaves file_ null without throwing; openForReading tests get() and reports the
    // reason.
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
        // Clearing the pointer turns a later call, the destructor's included, into a no-op.
        file_ = nullptr;
        return result;
    }

private:
    SNDFILE* file_;
};

// The number after "label" on a line of libsndfile's log, or -1.
int64_t loggedNumber(const std::string& log, const std::string& label)
{
    // A hit counts when it starts the text or follows a newline or space, and a digit comes after
    // any blanks and colons; otherwise the search goes on one character further. For the label
    // "data", "metadata : 5" is passed over, while "data : 4000 (should be 3600)" gives 4000.
    for (std::size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1)) {
        if (at != 0 && log[at - 1] != '\n' && log[at - 1] != ' ') continue;
        std::size_t p = at + label.size();
        while (p < log.size() && (log[p] == ' ' || log[p] == ':')) ++p;
        if (p >= log.size() || !std::isdigit(static_cast<unsigned char>(log[p]))) continue;
        return std::strtoll(log.c_str() + p, nullptr, 10);
    }
    return -1;
}

// The frames the file's header claims when libsndfile found fewer in it,
// else 0. libsndfile trims a WAV or AIFF file's length to the bytes present
// and says so only in its log: the WAV data chunk's size over the block
// alignment, the AIFF COMM chunk's frame count.
int64_t claimedFrames(SNDFILE* file, const SF_INFO& sf)
{
    // The buffer starts zeroed and its last byte is held back, so the text stays terminated even
    // when the log is longer and gets cut.
    char text[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, text, sizeof text - 1);
    const std::string log = text;
    int64_t claimed = -1;
    if ((sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
        claimed = loggedNumber(log, "Frames");
    } else if (log.find("(should be") != std::string::npos) {
        const int64_t align = loggedNumber(log, "Block Align");
        const int64_t bytes = loggedNumber(log, "data");
        // A data chunk of 4000 bytes at a block alignment of 4 claims 1000 frames; if libsndfile
        // found 900, the function returns 1000.
        if (align > 0 && bytes > 0) claimed = bytes / align;
    }
    // The -1 of a number not found also ends up as 0 here, since frames was checked not to be
    // negative.
    return claimed > sf.frames ? claimed : 0;
}

// How long a FIFO may stay without a writer before the read gives up.
constexpr int kFifoWaitSeconds = 10;

// The whole of a stream in a temporary file that can be sought in.
int keptStream(int fd, const std::filesystem::path& path)
{
    // The descriptor returned is the caller's to hand on or close. fd is not closed here;
    // openForReading closes the one it opened for a FIFO.
    std::string why;
    const int copy = keepStream(fd, why);
    if (copy < 0) fail(AudioFileError::Kind::Unreadable, path, why);
    return copy;
}

// Opens path for reading, once, and checks what vthost can hold of it. "-"
// is the standard input; it and pipes are kept in a temporary file first.
AudioFileInfo openForReading(const std::filesystem::path& path, SF_INFO& sf, std::unique_ptr<SoundFile>& file)
{
    // libsndfile expects a format of zero when it opens a file for reading and fills in the rest
    // itself.
    sf = SF_INFO{};
    if (path == "-") {
        if (isatty(STDIN_FILENO) != 0)
            fail(AudioFileError::Kind::Unreadable, path, "the standard input is a terminal; pipe a sound file into it");
        file = std::make_unique<SoundFile>(keptStream(STDIN_FILENO, "standard input"), SFM_READ, sf);
    } else {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        // A missing file is left to the exists test below and its plainer message; other failures,
        // such as a directory that may not be searched, are reported in the system's words.
        if (ec && ec != std::errc::no_such_file_or_directory)
            fail(AudioFileError::Kind::Unreadable, path, ec.message());
        if (!std::filesystem::exists(status)) fail(AudioFileError::Kind::Unreadable, path, "no such file");
        if (std::filesystem::is_directory(status))
            fail(AudioFileError::Kind::Unreadable, path, "a directory, not a sound file");
        // Neither can be sought in, which reading from a chosen start frame needs, so the bytes
        // are copied out first.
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
    // There is no handle to ask, so sf_strerror(nullptr) supplies the error of the open that just
    // failed.
    if (file->get() == nullptr) fail(AudioFileError::Kind::Unreadable, path, sf_strerror(nullptr));

    // libsndfile packs the container and the encoding into one integer; the masks take them apart.
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int minor = sf.format & SF_FORMAT_SUBMASK;
    const std::optional<Container> container = containerOfMajor(major);
    if (!container)
        fail(AudioFileError::Kind::Unsupported, path,
             "a file of type \"" + formatName(major) + "\"; vthost reads WAV, AIFF and FLAC");
    // The upper bound is what sound() can store in its 16-bit channelCount.
    if (sf.channels < 1 || sf.channels > INT16_MAX)
        fail(AudioFileError::Kind::Unsupported, path, std::to_string(sf.channels) + " channels");
    if (sf.samplerate < 1) fail(AudioFileError::Kind::Unsupported, path, "sample rate " + std::to_string(sf.samplerate));
    // The host counts sample frames in signed 32 bits.
    if (sf.frames < 0 || sf.frames > INT32_MAX)
        fail(AudioFileError::Kind::Unsupported, path,
             std::to_string(sf.frames) + " frames, more than the host's 32-bit sample positions reach");

    AudioFileInfo info;
    info.container = *container;
    info.encoding = formatName(minor);
    // An encoding without a type of its own is no error yet: a probe can still describe the file,
    // and readAs decides whether it can be read.
    info.ownType = ownTypeOf(minor);
    info.channels = sf.channels;
    info.sampleRate = sf.samplerate;
    info.frames = sf.frames;
    info.claimedFrames = claimedFrames(file->get(), sf);
    // The command needs room for exactly one int per channel, so the map is sized first. When the
    // file has no map the vector is emptied again, and AudioFileWriter takes an empty map as none.
    info.channelMap.resize(std::size_t(sf.channels));
    if (sf_command(file->get(), SFC_GET_CHANNEL_MAP_INFO, info.channelMap.data(),
                   int(info.channelMap.size() * sizeof(int))) != SF_TRUE)
        info.channelMap.clear();
    return info;
}

// A sample in libsndfile's scale as an integer of the given full scale
// (32768 or 128), rounded to nearest (halves up) and clamped; NaN gives 0.
long toInteger(double x, double fullScale)
{
    if (std::isnan(x)) return 0;
    const double scaled = std::floor(x * fullScale + 0.5);
    // Clamping before the conversion keeps infinities and large values in range. At a full scale
    // of 32768, 1.0 scales to 32768 and is held to 32767, while -1.0 gives -32768 unclamped.
    return long(std::clamp(scaled, -fullScale, fullScale - 1.0));
}

}  // namespace

const char* sampleTypeName(SampleType type)
{
    switch (type) {
    case SampleType::Float32: return "f32";
    case SampleType::Int16: return "s16";
    case SampleType::Int8: return "s8";
    }
    return "?";
}

// Compares against sampleTypeName, so both directions share one set of names. The match is exact
// and case matters.
std::optional<SampleType> parseSampleType(std::string_view name)
{
    for (SampleType type : {SampleType::Float32, SampleType::Int16, SampleType::Int8})
        if (name == sampleTypeName(type)) return type;
    return std::nullopt;
}

const char* describeSampleType(SampleType type)
{
    switch (type) {
    case SampleType::Float32: return "32-bit float";
    case SampleType::Int16: return "16-bit integer";
    case SampleType::Int8: return "8-bit integer";
    }
    return "?";
}

// Both integer types share one format code, so bytesPerSample is what tells them apart.
int16_t soundFormatOf(SampleType type)
{
    return type == SampleType::Float32 ? int16_t(SoundFormatFloat) : int16_t(SoundFormatSignedInt);
}

int16_t bytesPerSampleOf(SampleType type)
{
    switch (type) {
    case SampleType::Float32: return 4;
    case SampleType::Int16: return 2;
    case SampleType::Int8: return 1;
    }
    return 0;
}

// Format and sample size must both match: signed integers of 4 bytes, for instance, give nullopt.
std::optional<SampleType> sampleTypeOf(const SoundDesc& sound)
{
    for (SampleType type : {SampleType::Float32, SampleType::Int16, SampleType::Int8})
        if (sound.format == soundFormatOf(type) && sound.bytesPerSample == bytesPerSampleOf(type)) return type;
    return std::nullopt;
}

std::optional<SampleType> sampleTypeOf(const hostsim::LayerAudio& layer) { return sampleTypeOf(layer.sound()); }

const char* containerName(Container container)
{
    switch (container) {
    case Container::Wav: return "WAV";
    case Container::Aiff: return "AIFF";
    case Container::Flac: return "FLAC";
    }
    return "?";
}

// Standard output has no extension to go by and is written as WAV. Otherwise the extension
// decides, whatever its case: "Mix.AIF" gives Aiff.
std::optional<Container> containerForPath(const std::filesystem::path& path)
{
    if (path == "-") return Container::Wav;
    std::string extension = path.extension().string();
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav") return Container::Wav;
    if (extension == ".aif" || extension == ".aiff") return Container::Aiff;
    if (extension == ".flac") return Container::Flac;
    return std::nullopt;
}

// The file is closed again when file leaves scope; just the description outlives the call.
AudioFileInfo probeAudioFile(const std::filesystem::path& path)
{
    SF_INFO sf;
    std::unique_ptr<SoundFile> file;
    return openForReading(path, sf, file);
}

struct AudioFileReader::Handle {
    std::unique_ptr<SoundFile> file;
    // Kept as a code because readFile chooses its conversion by it, while AudioFileInfo holds the
    // encoding as text.
    int minor = 0;
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path) : path_(path), file_(std::make_unique<Handle>())
{
    SF_INFO sf;
    info_ = openForReading(path, sf, file_->file);
    file_->minor = sf.format & SF_FORMAT_SUBMASK;
    if (info_.ownType) type_ = *info_.ownType;
}

// Without a type the file's own is used. Call this before the first read: type_ sets the frame
// size, and a block already in ahead_ was converted for the earlier type.
void AudioFileReader::readAs(std::optional<SampleType> type)
{
    if (!type) type = info_.ownType;
    if (!type)
        fail(AudioFileError::Kind::Unsupported, path_,
             "samples encoded as \"" + info_.encoding + "\", which the effect does not take as they are");
    type_ = *type;
}

// Defaulted after Handle is defined, because unique_ptr needs the complete type to destroy it.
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

// A request wholly inside the block read ahead is copied from it, one of kReadAheadFrames or more
// goes straight to readFile, and anything else refills the block from start on. A partial overlap
// is not reused.
bool AudioFileReader::read(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    const std::size_t frameBytes = std::size_t(info_.channels) * std::size_t(bytesPerSampleOf(type_));
    // Widened first, so that a start near the 32-bit limit plus count cannot overflow.
    const int64_t end = int64_t(start) + count;
    // With a block of 500 frames starting at 1000, a request for 100 frames at 1200 is copied from
    // 200 frames into the block.
    if (start >= aheadStart_ && end <= aheadStart_ + aheadFrames_) {
        std::memcpy(to, ahead_.data() + std::size_t(start - aheadStart_) * frameBytes, std::size_t(count) * frameBytes);
        return true;
    }
    if (count >= kReadAheadFrames) return readFile(start, count, to, why);
    // Short reads (small chunks) come from a block read ahead.
    const int32_t frames = int32_t(std::min<int64_t>(kReadAheadFrames, info_.frames - start));
    ahead_.resize(std::size_t(kReadAheadFrames) * frameBytes);
    // The buffer is about to be overwritten, so its old range is dropped first; a failed read then
    // leaves the block marked empty.
    aheadFrames_ = 0;
    // Near the end of the file frames is just what remains. If that is less than count, count is
    // asked for anyway, so readFile reports the early end rather than a short block being handed
    // out as whole.
    if (!readFile(start, std::max(frames, count), ahead_.data(), why)) return false;
    aheadStart_ = start;
    aheadFrames_ = std::max(frames, count);
    std::memcpy(to, ahead_.data(), std::size_t(count) * frameBytes);
    return true;
}

bool AudioFileReader::readFile(int32_t start, int32_t count, unsigned char* to, std::string& why)
{
    SNDFILE* file = file_->file->get();
    // position_ follows where libsndfile stands, so consecutive reads need no seek.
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
    const bool exactInFloat = minor == SF_FORMAT_FLOAT || minor == SF_FORMAT_PCM_16 || minor == SF_FORMAT_PCM_24 ||
                              minor == SF_FORMAT_PCM_S8 || minor == SF_FORMAT_PCM_U8;
    if (type_ == SampleType::Int16 && minor == SF_FORMAT_PCM_16) {
        // The lower bound of 0 keeps a negative answer from moving position_ backwards.
        done = std::max<sf_count_t>(sf_readf_short(file, reinterpret_cast<short*>(to), count), 0);
    } else if (type_ == SampleType::Float32 && exactInFloat) {
        done = std::max<sf_count_t>(sf_readf_float(file, reinterpret_cast<float*>(to), count), 0);
    } else if (type_ == SampleType::Int8 && (minor == SF_FORMAT_PCM_S8 || minor == SF_FORMAT_PCM_U8)) {
        // Passing through shorts keeps 8-bit values exact: 0x7F00 shifted down by 8 gives 127, and
        // -32768 gives -128.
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
        // Takes the remaining pairs, such as 24-bit PCM read as Int16 or doubles read as Float32,
        // one block of at most kBlockFrames at a time.
        doubles_.resize(std::size_t(kBlockFrames) * channels);
        const std::size_t bytes = std::size_t(bytesPerSampleOf(type_));
        while (done < count) {
            const sf_count_t got = sf_readf_double(file, doubles_.data(), std::min<sf_count_t>(kBlockFrames, count - done));
            if (got <= 0) break;
            unsigned char* out = to + std::size_t(done) * channels * bytes;
            for (std::size_t i = 0; i < std::size_t(got) * channels; ++i) {
                const double x = doubles_[i];
                if (type_ == SampleType::Float32) {
                    const float f = float(x);
                    // Copied as bytes because the target is an unsigned char buffer of no promised
                    // alignment.
                    std::memcpy(out + 4 * i, &f, 4);
                } else if (type_ == SampleType::Int16) {
                    const int16_t v = int16_t(toInteger(x, 32768.0));
                    std::memcpy(out + 2 * i, &v, 2);
                } else {
                    out[i] = static_cast<unsigned char>(int8_t(toInteger(x, 128.0)));
                }
            }
            done += got;
        }
    }
    position_ += done;
    // A short read fails even though some frames arrived. The message counts from the start of the
    // file: 200 frames read from 1000 on are reported as 1200.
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
    const SoundDesc sound = reader.sound();
    hostsim::LayerAudio layer;
    layer.sampleRate = sound.sampleRate;
    layer.channelCount = sound.channelCount;
    layer.format = sound.format;
    layer.bytesPerSample = sound.bytesPerSample;
    // frameBytes depends on the layer's description, so the fields above must be set before the
    // buffer is sized.
    layer.samples.resize(std::size_t(reader.frames()) * layer.frameBytes());
    std::string why;
    // A file without frames gives a layer without samples and no error. why already names the
    // path, so it is thrown as it is instead of through fail.
    if (reader.frames() > 0 && !reader.read(0, reader.frames(), layer.samples.data(), why))
        throw AudioFileError(AudioFileError::Kind::Unreadable, why);
    return layer;
}

// Creates no file, so a combination that cannot be stored can be reported before any output
// exists. The first choice is the encoding that matches type directly.
OutputEncoding outputEncodingFor(const std::filesystem::path& path, SampleType type, int channels, int sampleRate)
{
    const std::optional<Container> container = containerForPath(path);
    if (!container)
        fail(AudioFileError::Kind::Unsupported, path, "unknown file type (vthost writes .wav, .aiff, .aif and .flac)");

    OutputEncoding encoding;
    encoding.container = *container;
    int minor = type == SampleType::Float32 ? SF_FORMAT_FLOAT
                : type == SampleType::Int16 ? SF_FORMAT_PCM_16
                                            : SF_FORMAT_PCM_S8;
    SF_INFO sf{};
    sf.samplerate = sampleRate;
    sf.channels = channels;
    sf.format = majorOf(*container) | minor;
    if (!sf_format_check(&sf) && type == SampleType::Int8) {
        // WAV holds 8-bit samples only unsigned; libsndfile maps them to the same signed values.
        minor = SF_FORMAT_PCM_U8;
        sf.format = majorOf(*container) | minor;
        encoding.note = std::string(containerName(*container)) +
                        " stores 8-bit samples unsigned: written as unsigned 8-bit PCM, the same values";
    }
    // Float32 for a .flac path ends here, for example, since FLAC stores integer samples.
    if (!sf_format_check(&sf))
        fail(AudioFileError::Kind::Unsupported, path,
             std::string(containerName(*container)) + " cannot hold " + describeSampleType(type) + " samples" +
                 (channels > 0 ? " in " + std::to_string(channels) + " channels" : "") + " at " +
                 std::to_string(sampleRate) + " Hz");
    encoding.sndfileFormat = sf.format;
    encoding.encoding = formatName(minor);
    return encoding;
}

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
        // Output for a pipe is first built in a file, because libsndfile goes back to complete the
        // header and a pipe cannot be sought in.
        directory = std::filesystem::temp_directory_path(ec);
    } else {
        // Through a link to the file it names, as writing the link would.
        if (std::filesystem::is_symlink(path, ec)) {
            // A link whose target does not exist cannot be resolved and keeps its own name as
            // path_.
            const std::filesystem::path target = std::filesystem::canonical(path, ec);
            if (!ec) path_ = target;
        }
        const std::filesystem::file_status status = std::filesystem::status(path_, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            fail(AudioFileError::Kind::Unwritable, path, "exists and is no regular file");
        // Renaming would replace a file its owner made read-only; writing it would not.
        if (std::filesystem::exists(status) && access(path_.c_str(), W_OK) != 0)
            fail(AudioFileError::Kind::Unwritable, path, errnoText(errno));
        // The temporary file goes beside the target because rename works within one file system.
        directory = path_.parent_path();
    }
    // A bare name such as "out.wav" has an empty parent path; with "." the temporary file becomes
    // "./.out.wav.vthost-" and six characters.
    if (directory.empty()) directory = ".";
    const std::string base = path == "-" ? "vthost-output" : path_.filename().string();
    std::string name = (directory / ("." + base + ".vthost-XXXXXX")).string();
    // mkstemp replaces the six X's in place, so name holds the real path afterwards.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        fail(AudioFileError::Kind::Unwritable, path, "cannot create a file in " + displayPath(directory) + ": " + errnoText(error));
    }
    temporary_ = name;
    file_->fd = fd;
    // discard and commit each call forgetOnEarlyEnd where they clear temporary_, so the
    // registration lasts as long as that name is set.
    removeOnEarlyEnd(temporary_);
    // The permissions a new file would get, or those of the file replaced.
    struct stat existing {};
    mode_t mode = 0;
    if (path != "-" && ::stat(path_.c_str(), &existing) == 0) {
        // The mask keeps the permission bits and drops the file type that st_mode also holds.
        mode = existing.st_mode & 07777;
    } else {
        // The process mask can be read by this call just by setting it, so it is put back straight
        // away. A mask of 022 gives the new file mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file for its owner alone, so without this the finished output would stay
    // unreadable to others.
    fchmod(fd, mode);

    SF_INFO sf{};
    sf.samplerate = sampleRate;
    sf.channels = channels;
    sf.format = encoding.sndfileFormat;
    // The input's speaker positions go into a WAV as WAVE_FORMAT_EXTENSIBLE's channel mask.
    const bool mapped = !encoding.channelMap.empty() && int(encoding.channelMap.size()) == channels &&
                        encoding.container == Container::Wav;
    if (mapped) sf.format = SF_FORMAT_WAVEX | (sf.format & SF_FORMAT_SUBMASK);
    // SF_FALSE leaves fd open when libsndfile closes the file, because commit still has to sync it
    // and may copy from it.
    file_->file = sf_open_fd(fd, SFM_WRITE, &sf, SF_FALSE);
    if (file_->file != nullptr && mapped) {
        // sf_command takes a writable pointer and encoding is const, hence the copy.
        std::vector<int> map = encoding.channelMap;
        sf_command(file_->file, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)));
    }
    if (file_->file == nullptr) {
        const std::string why = sf_strerror(nullptr);
        // The destructor does not run for a constructor that throws, so the temporary file has to
        // be removed here.
        discard();
        fail(AudioFileError::Kind::Unwritable, path, why);
    }
}

// After a successful commit there is nothing left for discard to do; without one, frames still
// pending are dropped unwritten.
AudioFileWriter::~AudioFileWriter() { discard(); }

// Each step tests its own member and then resets it, so the function can follow a partly finished
// constructor or commit and can be called twice.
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
    // The next frame expected is the count in the file plus the count still pending: with 4096
    // written and 100 pending, just a start of 4196 is accepted.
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
        // A block filled exactly is written at once, so a failure may show here for frames taken
        // by earlier calls.
        return pendingFrames_ < kWriteBlockFrames || flush(why);
    }
    // Frames that no longer fit go straight to the file, after the pending ones so that the order
    // holds.
    return flush(why) && writeFile(count, frames, why);
}

bool AudioFileWriter::flush(std::string& why)
{
    const int32_t frames = pendingFrames_;
    // Cleared before the write, so a failed block is not written a second time by a later flush.
    pendingFrames_ = 0;
    return frames == 0 || writeFile(frames, pending_.data(), why);
}

bool AudioFileWriter::writeFile(int32_t count, const unsigned char* frames, std::string& why)
{
    // Cleared so that a value found after a short write stems from this call and not from an
    // earlier one.
    errno = 0;
    sf_count_t done = 0;
    if (type_ == SampleType::Int16) {
        done = sf_writef_short(file_->file, reinterpret_cast<const short*>(frames), count);
    } else if (type_ == SampleType::Float32) {
        done = sf_writef_float(file_->file, reinterpret_cast<const float*>(frames), count);
    } else {
        const std::size_t channels = std::size_t(channels_);
        // Multiplying by 256 fits a short at both ends: -128 becomes -32768 and 127 becomes 32512.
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
    // The system's error, such as a full disk, is preferred as the reason; then libsndfile's own,
    // and failing both the frame counts.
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
    // Advances only after a complete write, so after a failure the count excludes frames that may
    // have reached the file in part.
    written_ += count;
    return true;
}

// The steps run in a fixed order: flush, close the sound file, sync, copy or rename. The first
// problem is the one reported, and it keeps the later copy or rename from happening.
void AudioFileWriter::commit()
{
    std::string problem;
    if (!flush(problem)) {
        discard();
        throw AudioFileError(AudioFileError::Kind::Unwritable, problem);
    }
    errno = 0;
    // Closing completes the header, so an error here means the file is not usable even if every
    // frame was written.
    if (const int closed = sf_close(file_->file); closed != 0)
        problem = errno != 0 ? errnoText(errno) : sf_error_number(closed);
    file_->file = nullptr;
    // Synced before the rename, so that the target's name is not given to data that has yet to
    // reach the disk.
    if (problem.empty() && fsync(file_->fd) != 0) problem = errnoText(errno);
    const int fd = file_->fd;
    // commit closes this descriptor itself below; resetting the member keeps discard from closing
    // it again.
    file_->fd = -1;
    // The descriptor stands at the end of the data after writing, so it is rewound before the
    // copy.
    if (problem.empty() && path_ == "-")
        problem = lseek(fd, 0, SEEK_SET) != 0 ? errnoText(errno) : copyAll(fd, STDOUT_FILENO, "the standard output");
    if (close(fd) != 0 && problem.empty()) problem = errnoText(errno);
    // rename replaces the target in one step: the old file stays as it was until then, and also
    // when the rename fails.
    if (problem.empty() && path_ != "-" && std::rename(temporary_.c_str(), path_.c_str()) != 0)
        problem = errnoText(errno);
    // Nothing was renamed in this case, so the temporary file is removed here whether or not the
    // copy worked.
    if (path_ == "-") {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
    if (!problem.empty()) {
        discard();
        fail(AudioFileError::Kind::Unwritable, path_, problem);
    }
    // The name now belongs to no temporary file; clearing it keeps the destructor from trying to
    // remove one.
    temporary_.clear();
    forgetOnEarlyEnd();
}

void writeAudioFile(const std::filesystem::path& path, const OutputEncoding& encoding,
                    const hostsim::LayerAudio& layer)
{
    const std::optional<SampleType> type = sampleTypeOf(layer);
    if (!type) fail(AudioFileError::Kind::Unsupported, path, "the samples are of no type vthost writes");
    AudioFileWriter writer(path, encoding, *type, layer.channelCount, int(layer.sampleRate));
    std::string why;
    // An empty layer skips the write, yet commit still produces a file without frames. If the
    // write fails, the throw destroys writer, which removes the temporary file and leaves the
    // target untouched.
    if (layer.frames() > 0 && !writer.write(0, layer.frames(), layer.samples.data(), why))
        throw AudioFileError(AudioFileError::Kind::Unwritable, why);
    writer.commit();
}

}  // namespace vthost
