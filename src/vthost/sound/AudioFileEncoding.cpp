#include "vthost/sound/AudioFile.h"

#include <cctype>
#include <string>

#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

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
    if (path == "-") return Container::Wav;
    std::string extension = path.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav") return Container::Wav;
    if (extension == ".aif" || extension == ".aiff") return Container::Aiff;
    if (extension == ".flac") return Container::Flac;
    return std::nullopt;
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

}  // namespace vthost
