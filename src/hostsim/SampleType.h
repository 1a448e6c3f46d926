// The three sample types the effect filters, as the host describes them in
// a sound description's (format, bytesPerSample): float32 (2, 4), int16
// (1, 2) and int8 (1, 1); their names as the tools print them; and a
// sample's value in the effect's scale and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "veltrane/VeltraneHost.h"

namespace hostsim {

enum class SampleType { Float32, Int16, Int8 };
inline constexpr SampleType kSampleTypes[] = {SampleType::Float32, SampleType::Int16, SampleType::Int8};

// What the host and the tools say of a type.
struct SampleTypeFacts {
    int16_t format;
    int16_t bytesPerSample;
    const char* name;         // in reports and test names
    const char* shortName;    // as a command line takes it
    const char* description;  // for people
};
// In the order of SampleType.
inline constexpr SampleTypeFacts kSampleTypeFacts[] = {
    {SoundFormatFloat, 4, "float32", "f32", "32-bit float"},
    {SoundFormatSignedInt, 2, "int16", "s16", "16-bit integer"},
    {SoundFormatSignedInt, 1, "int8", "s8", "8-bit integer"},
};

constexpr const SampleTypeFacts& factsOf(SampleType type) { return kSampleTypeFacts[int(type)]; }
constexpr int16_t soundFormatOf(SampleType type) { return factsOf(type).format; }
constexpr int16_t bytesPerSampleOf(SampleType type) { return factsOf(type).bytesPerSample; }
constexpr const char* sampleTypeName(SampleType type) { return factsOf(type).name; }
constexpr const char* shortSampleTypeName(SampleType type) { return factsOf(type).shortName; }
constexpr const char* describeSampleType(SampleType type) { return factsOf(type).description; }

// The type of a (format, bytesPerSample) pair; nullopt for any other pair.
constexpr std::optional<SampleType> sampleTypeOf(int16_t format, int16_t bytesPerSample)
{
    for (SampleType type : kSampleTypes)
        if (format == soundFormatOf(type) && bytesPerSample == bytesPerSampleOf(type)) return type;
    return std::nullopt;
}
constexpr std::optional<SampleType> sampleTypeOf(const SoundDesc& sound)
{
    return sampleTypeOf(sound.format, sound.bytesPerSample);
}
// The type a short name names; nullopt for any other text.
std::optional<SampleType> sampleTypeOfShortName(std::string_view name);

// The sample of type at p as a double in the effect's scale: a float
// widened, an integer divided by 2^(bits-1), as the effect reads it.
double sampleToDouble(SampleType type, const unsigned char* p);
// Its inverse, into the sample at p: a float narrowed; for an integer, x
// times 2^(bits-1), rounded to nearest with halves up and clamped to the
// type's range, NaN as 0.
void doubleToSample(SampleType type, double x, unsigned char* p);

}  // namespace hostsim
