/*
 * Translates between libsndfile's format codes and messages and the containers, sample types and
 * error texts used here. The functions keep no state. ownTypeOf and narrowingOf go together: the
 * first picks a sample type for an encoding and the second describes the loss where that choice
 * rounds, so a change to one has to be matched in the other.
 */
#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

std::string sndfileError(SNDFILE* file)
{
    std::string s = sf_strerror(file);
    // "Error : No such file." ends up as "No such file"; the prefix is 8 characters long.
    if (s.starts_with("Error : ")) s.erase(0, 8);
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string displayPath(const std::filesystem::path& path)
{
    // u8string gives UTF-8 in char8_t, which std::string does not take directly, so the bytes are
    // copied one by one.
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

std::string inputContainerName(int major)
{
    switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "WAV";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_W64: return "W64";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_OGG: return "Ogg";
    case SF_FORMAT_MPEG: return "MPEG";
    default: return formatName(major);
    }
}

int formatOf(Container container)
{
    switch (container) {
    case Container::Wav: return SF_FORMAT_WAV;
    case Container::Rf64: return SF_FORMAT_RF64;
    case Container::W64: return SF_FORMAT_W64;
    case Container::Aiff: return SF_FORMAT_AIFF;
    case Container::Caf: return SF_FORMAT_CAF;
    case Container::Flac: return SF_FORMAT_FLAC;
    case Container::Vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Container::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case Container::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    // Reached only by a value outside the enumerators; leaving out a default lets compilers warn
    // when a new one has no case.
    return SF_FORMAT_WAV;
}

bool isLossyEncoding(int minor)
{
    return minor == SF_FORMAT_VORBIS || minor == SF_FORMAT_OPUS || minor == SF_FORMAT_MPEG_LAYER_I ||
           minor == SF_FORMAT_MPEG_LAYER_II || minor == SF_FORMAT_MPEG_LAYER_III;
}

std::optional<SampleType> ownTypeOf(int minor)
{
    if (isLossyEncoding(minor)) return SampleType::Float32;
    switch (minor) {
    // 24-bit integers exactly; 32-bit integers and doubles rounded to float's 24-bit precision.
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_PCM_24:
    // 2^24 + 1 = 16777217 is the first positive integer a float cannot hold; it turns into
    // 16777216.
    case SF_FORMAT_PCM_32: return SampleType::Float32;
    case SF_FORMAT_PCM_16: return SampleType::Int16;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return SampleType::Int8;
    // Encodings without a case have no default type, and readAs refuses them unless its caller
    // names one.
    default: return std::nullopt;
    }
}

std::string narrowingOf(int minor)
{
    switch (minor) {
    case SF_FORMAT_DOUBLE: return "64-bit float samples taken as 32-bit float: rounded to its 24-bit precision";
    case SF_FORMAT_PCM_32: return "32-bit integer samples taken as 32-bit float: rounded to its 24-bit precision";
    default: return "";
    }
}

}  // namespace vthost
