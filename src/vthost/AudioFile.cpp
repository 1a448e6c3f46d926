#include "vthost/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace vthost {

namespace {

constexpr sf_count_t kBlockFrames = 4096;

std::string displayPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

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
    SoundFile(const std::filesystem::path& path, int mode, SF_INFO& info)
        : file_(sf_open(path.string().c_str(), mode, &info))
    {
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

// Opens path for reading and checks what vthost can hold of it.
AudioFileInfo openForReading(const std::filesystem::path& path, SF_INFO& sf, std::unique_ptr<SoundFile>& file)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) fail(AudioFileError::Kind::Unreadable, path, "no such file");
    if (std::filesystem::is_directory(status)) fail(AudioFileError::Kind::Unreadable, path, "a directory, not a sound file");

    sf = SF_INFO{};
    file = std::make_unique<SoundFile>(path, SFM_READ, sf);
    if (file->get() == nullptr) fail(AudioFileError::Kind::Unreadable, path, sf_strerror(nullptr));

    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int minor = sf.format & SF_FORMAT_SUBMASK;
    const std::optional<Container> container = containerOfMajor(major);
    if (!container)
        fail(AudioFileError::Kind::Unsupported, path,
             "a file of type \"" + formatName(major) + "\"; vthost reads WAV, AIFF and FLAC");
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
    info.ownType = ownTypeOf(minor);
    info.channels = sf.channels;
    info.sampleRate = sf.samplerate;
    info.frames = sf.frames;
    return info;
}

// A sample in libsndfile's scale as an integer of the given full scale
// (32768 or 128), rounded to nearest (halves up) and clamped; NaN gives 0.
long toInteger(double x, double fullScale)
{
    if (std::isnan(x)) return 0;
    const double scaled = std::floor(x * fullScale + 0.5);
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

std::optional<SampleType> sampleTypeOf(const hostsim::LayerAudio& layer)
{
    for (SampleType type : {SampleType::Float32, SampleType::Int16, SampleType::Int8})
        if (layer.format == soundFormatOf(type) && layer.bytesPerSample == bytesPerSampleOf(type)) return type;
    return std::nullopt;
}

const char* containerName(Container container)
{
    switch (container) {
    case Container::Wav: return "WAV";
    case Container::Aiff: return "AIFF";
    case Container::Flac: return "FLAC";
    }
    return "?";
}

std::optional<Container> containerForPath(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav") return Container::Wav;
    if (extension == ".aif" || extension == ".aiff") return Container::Aiff;
    if (extension == ".flac") return Container::Flac;
    return std::nullopt;
}

AudioFileInfo probeAudioFile(const std::filesystem::path& path)
{
    SF_INFO sf;
    std::unique_ptr<SoundFile> file;
    return openForReading(path, sf, file);
}

hostsim::LayerAudio readAudioFile(const std::filesystem::path& path, std::optional<SampleType> type)
{
    SF_INFO sf;
    std::unique_ptr<SoundFile> file;
    const AudioFileInfo info = openForReading(path, sf, file);
    if (!type) type = info.ownType;
    if (!type)
        fail(AudioFileError::Kind::Unsupported, path,
             "samples encoded as \"" + info.encoding + "\", which the effect does not take as they are");

    hostsim::LayerAudio layer;
    layer.sampleRate = double(info.sampleRate);
    layer.channelCount = int16_t(info.channels);
    layer.format = soundFormatOf(*type);
    layer.bytesPerSample = bytesPerSampleOf(*type);
    const std::size_t samples = std::size_t(info.frames) * std::size_t(info.channels);
    layer.samples.resize(samples * std::size_t(layer.bytesPerSample));

    std::vector<double> block(std::size_t(kBlockFrames) * std::size_t(info.channels));
    std::size_t done = 0;  // samples converted so far
    while (done < samples) {
        const sf_count_t want = std::min<sf_count_t>(kBlockFrames, sf_count_t((samples - done) / std::size_t(info.channels)));
        const sf_count_t got = sf_readf_double(file->get(), block.data(), want);
        if (got <= 0) break;
        unsigned char* out = layer.samples.data() + done * std::size_t(layer.bytesPerSample);
        const std::size_t count = std::size_t(got) * std::size_t(info.channels);
        for (std::size_t i = 0; i < count; ++i) {
            const double x = block[i];
            if (*type == SampleType::Float32) {
                const float f = float(x);
                std::memcpy(out + 4 * i, &f, 4);
            } else if (*type == SampleType::Int16) {
                const int16_t s = int16_t(toInteger(x, 32768.0));
                std::memcpy(out + 2 * i, &s, 2);
            } else {
                const int8_t s = int8_t(toInteger(x, 128.0));
                std::memcpy(out + i, &s, 1);
            }
        }
        done += count;
    }
    if (done < samples)
        fail(AudioFileError::Kind::Unreadable, path,
             "read " + std::to_string(done / std::size_t(info.channels)) + " of " + std::to_string(info.frames) +
                 " frames: " + sf_strerror(file->get()));
    return layer;
}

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
    if (!sf_format_check(&sf))
        fail(AudioFileError::Kind::Unsupported, path,
             std::string(containerName(*container)) + " cannot hold " + describeSampleType(type) + " samples" +
                 (channels > 0 ? " in " + std::to_string(channels) + " channels" : "") + " at " +
                 std::to_string(sampleRate) + " Hz");
    encoding.sndfileFormat = sf.format;
    encoding.encoding = formatName(minor);
    return encoding;
}

void writeAudioFile(const std::filesystem::path& path, const OutputEncoding& encoding,
                    const hostsim::LayerAudio& layer)
{
    const std::optional<SampleType> type = sampleTypeOf(layer);
    if (!type) fail(AudioFileError::Kind::Unsupported, path, "the samples are of no type vthost writes");

    SF_INFO sf{};
    sf.samplerate = int(layer.sampleRate);
    sf.channels = layer.channelCount;
    sf.format = encoding.sndfileFormat;
    SoundFile file(path, SFM_WRITE, sf);
    if (file.get() == nullptr) fail(AudioFileError::Kind::Unwritable, path, sf_strerror(nullptr));

    const std::size_t channels = std::size_t(layer.channelCount);
    const std::size_t frames = std::size_t(layer.frames());
    const std::size_t bytes = std::size_t(layer.bytesPerSample);
    std::vector<float> floats;
    std::vector<short> shorts;
    std::string problem;
    for (std::size_t frame = 0; frame < frames && problem.empty(); frame += std::size_t(kBlockFrames)) {
        const std::size_t n = std::min(frames - frame, std::size_t(kBlockFrames));
        const unsigned char* in = layer.samples.data() + frame * channels * bytes;
        sf_count_t written = 0;
        if (*type == SampleType::Float32) {
            floats.resize(n * channels);
            std::memcpy(floats.data(), in, n * channels * 4);
            written = sf_writef_float(file.get(), floats.data(), sf_count_t(n));
        } else {
            shorts.resize(n * channels);
            for (std::size_t i = 0; i < n * channels; ++i) {
                if (*type == SampleType::Int16) {
                    int16_t s;
                    std::memcpy(&s, in + 2 * i, 2);
                    shorts[i] = s;
                } else {
                    // libsndfile writes 8-bit samples from the top byte of a short.
                    shorts[i] = short(int8_t(in[i]) * 256);
                }
            }
            written = sf_writef_short(file.get(), shorts.data(), sf_count_t(n));
        }
        if (written != sf_count_t(n)) problem = sf_strerror(file.get());
    }
    if (file.close() != 0 && problem.empty()) problem = "closing the file failed";
    if (!problem.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        fail(AudioFileError::Kind::Unwritable, path, problem);
    }
}

}  // namespace vthost
