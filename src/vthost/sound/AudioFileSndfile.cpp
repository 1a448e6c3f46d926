#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

std::string displayPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void fail(AudioFileError::Kind kind, const std::filesystem::path& path, const std::string& why)
{
    throw AudioFileError(kind, displayPath(path) + ": " + why);
}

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

}  // namespace vthost
