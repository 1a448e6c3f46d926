/*
 * Settles how samples will be stored before any are written. The path's extension picks a
 * container; for a lossless one the sample type picks the encoding, and the byte count may move
 * the container on or rule it out. libsndfile then has the last word, first by a format check and
 * then by a trial opening. Each departure from what was asked adds to the note, while a refusal
 * ends in fail, which the code counts on not to return.
 */
#include "vthost/sound/AudioFile.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

namespace {

// Room left under a 32-bit size for the header chunks libsndfile writes
// beside the samples (format, peaks, padding).
constexpr uint64_t kHeaderRoom = 65536;

// Only lossless encodings picked below get here, so the default stands for 32-bit float. A 24-bit
// encoding would need its own case, or it would count as 4 bytes.
int bytesPerSampleOfMinor(int minor)
{
    switch (minor) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    default: return 4;
    }
}

// "4.48 GB" for messages.
std::string gigabytes(uint64_t bytes)
{
    // Room enough for the largest 64-bit count, "18446744073.71 GB".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1e9);
    return text;
}

// Joins notes with "; ", since one output can collect several, such as a move to RF64 and lost
// speaker positions.
void addNote(OutputEncoding& encoding, const std::string& note)
{
    encoding.note += (encoding.note.empty() ? "" : "; ") + note;
}

}  // namespace

// Kept in step with containerForPath by hand: a new extension has to go into both.
const char* const kWrittenExtensions = ".wav, .rf64, .w64, .aif, .aiff, .caf, .flac, .ogg, .oga, .opus and .mp3";

const char* containerName(Container container)
{
    switch (container) {
    case Container::Wav: return "WAV";
    case Container::Rf64: return "RF64";
    case Container::W64: return "W64";
    case Container::Aiff: return "AIFF";
    case Container::Caf: return "CAF";
    case Container::Flac: return "FLAC";
    case Container::Vorbis: return "Ogg Vorbis";
    case Container::Opus: return "Ogg Opus";
    case Container::Mp3: return "MP3";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new container is not named above.
    return "?";
}

bool isLossy(Container container)
{
    return container == Container::Vorbis || container == Container::Opus || container == Container::Mp3;
}

std::optional<Container> containerForPath(const std::filesystem::path& path)
{
    // Tested first because "-" has no extension and would end as nullopt.
    if (path == "-") return Container::Wav;
    std::string extension = path.extension().string();
    // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte in a name
    // can be.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav") return Container::Wav;
    if (extension == ".rf64") return Container::Rf64;
    if (extension == ".w64") return Container::W64;
    if (extension == ".aif" || extension == ".aiff") return Container::Aiff;
    if (extension == ".caf") return Container::Caf;
    if (extension == ".flac") return Container::Flac;
    if (extension == ".ogg" || extension == ".oga") return Container::Vorbis;
    if (extension == ".opus") return Container::Opus;
    if (extension == ".mp3") return Container::Mp3;
    return std::nullopt;
}

std::optional<Container> containerForSize(Container asked, uint64_t dataBytes)
{
    // The limit is 4294967295 - 65536 = 4294901759 bytes. Stereo float takes 8 bytes a frame, so
    // 536862719 frames still fit and one more does not.
    if (dataBytes <= UINT32_MAX - kHeaderRoom) return asked;
    if (asked == Container::Wav) return Container::Rf64;
    if (asked == Container::Aiff) return std::nullopt;
    return asked;
}

OutputEncoding outputEncodingFor(const std::filesystem::path& path, const OutputRequest& request)
{
    const std::optional<Container> named = containerForPath(path);
    if (!named) fail(AudioFileError::Kind::Unsupported, path, std::string("unknown file type (vthost writes ") +
                                                                  kWrittenExtensions + ")");
    OutputEncoding encoding;
    encoding.container = *named;
    const SampleType type = request.type;
    SF_INFO sf{};
    sf.samplerate = request.sampleRate;
    sf.channels = request.channels;
    const auto cannotHold = [&] {
        // A lossy container does not store the sample type, so the message leaves it out: "Ogg
        // Opus cannot hold 2 channels at 44100 Hz".
        std::string what = isLossy(*named) ? "" : std::string(describeSampleType(type)) + " samples";
        if (request.channels > 0) what += (what.empty() ? "" : " in ") + std::to_string(request.channels) + " channels";
        fail(AudioFileError::Kind::Unsupported, path,
             std::string(containerName(*named)) + " cannot hold " + what + " at " + std::to_string(request.sampleRate) +
                 " Hz");
    };

    int minor = 0;
    if (isLossy(*named)) {
        // The encoding comes from the container here, not from the sample type, and no size check
        // follows.
        minor = formatOf(*named) & SF_FORMAT_SUBMASK;
        encoding.encoderQuality = request.encoderQuality;
        char quality[64] = "the encoder's default quality";
        if (request.encoderQuality) std::snprintf(quality, sizeof quality, "encoder quality %.2f", *request.encoderQuality);
        addNote(encoding, std::string("lossy: ") + containerName(*named) + " at " + quality +
                              ", the samples are not kept exactly");
    } else {
        minor = type == SampleType::Float32 ? SF_FORMAT_FLOAT : type == SampleType::Int16 ? SF_FORMAT_PCM_16
                                                                                           : SF_FORMAT_PCM_S8;
        // A provisional format, only to learn whether signed 8-bit fits. A bad rate or channel
        // count fails this check too, and is still refused by the later one.
        sf.format = formatOf(*named) | minor;
        if (!sf_format_check(&sf) && type == SampleType::Int8) {
            // WAV holds 8-bit samples only unsigned; libsndfile maps them to the same signed values.
            minor = SF_FORMAT_PCM_U8;
            addNote(encoding, std::string(containerName(*named)) +
                                  " stores 8-bit samples unsigned: written as unsigned 8-bit PCM, the same values");
        }
        // The size is known before the render: never a header whose 32-bit sizes wrap.
        const uint64_t bytes = uint64_t(request.frames) * uint64_t(request.channels) *
                               uint64_t(bytesPerSampleOfMinor(minor));
        const std::optional<Container> sized = containerForSize(*named, bytes);
        if (!sized)
            fail(AudioFileError::Kind::Unsupported, path,
                 std::string(containerName(*named)) + "'s sizes are 32-bit and cannot hold " + gigabytes(bytes) +
                     " of samples; write .wav (RF64), .w64 or .caf");
        // Only WAV gets here, as RF64: 600000000 stereo float frames are 4800000000 bytes, past
        // the limit, and the path keeps its .wav name.
        if (*sized != *named) {
            addNote(encoding, std::string(containerName(*sized)) + ": " + gigabytes(bytes) + " of samples is past " +
                                  containerName(*named) + "'s 32-bit sizes");
            encoding.container = *sized;
        }
    }
    // Built from encoding.container rather than *named, so that a move to RF64 reaches the header.
    int format = formatOf(encoding.container) | minor;
    // A WAV names its speakers as WAVE_FORMAT_EXTENSIBLE's channel mask.
    if (encoding.container == Container::Wav && !request.channelMap.empty()) format = SF_FORMAT_WAVEX | minor;
    sf.format = format;
    if (!sf_format_check(&sf)) cannotHold();
    // Runs after the format check, since an accepted combination may still fail to open; it also
    // tells whether the speaker positions survive.
    const WriteTrial trial = tryWriting(format, request.channels, request.sampleRate, request.channelMap);
    if (!trial.opened) fail(AudioFileError::Kind::Unsupported, path, trial.why);
    if (trial.keepsChannelMap) {
        encoding.channelMap = request.channelMap;
        addNote(encoding, encoding.container == Container::Wav ? "WAVE_FORMAT_EXTENSIBLE, with the input's speaker positions"
                                                               : "with the input's speaker positions");
    } else if (!request.channelMap.empty()) {
        addNote(encoding, std::string(containerName(encoding.container)) +
                              " cannot hold the input's speaker positions: not kept");
    }
    encoding.sndfileFormat = format;
    encoding.encoding = formatName(minor);
    return encoding;
}

// frames stays 0, so the size check always passes and a WAV stays WAV however long it becomes.
OutputEncoding outputEncodingFor(const std::filesystem::path& path, SampleType type, int channels, int sampleRate)
{
    OutputRequest request;
    request.type = type;
    request.channels = channels;
    request.sampleRate = sampleRate;
    return outputEncodingFor(path, request);
}

}  // namespace vthost
