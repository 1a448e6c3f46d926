// The three sample types the effect filters, as the host describes them in
// a sound description's (format, bytesPerSample): float32 (2, 4), int16
// (1, 2) and int8 (1, 1); their names as the tools print them; and a
// sample's value in the effect's scale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "veltrane/VeltraneHost.h"

namespace hostsim {

enum class SampleType { Float32, Int16, Int8 };
inline constexpr SampleType kSampleTypes[] = {SampleType::Float32, SampleType::Int16, SampleType::Int8};

int16_t soundFormatOf(SampleType type);
int16_t bytesPerSampleOf(SampleType type);
// The type of a (format, bytesPerSample) pair; nullopt for any other pair.
std::optional<SampleType> sampleTypeOf(int16_t format, int16_t bytesPerSample);
std::optional<SampleType> sampleTypeOf(const SoundDesc& sound);

// "float32", "int16", "int8": in reports and test names.
const char* sampleTypeName(SampleType type);
// "f32", "s16", "s8": the short names a command line takes.
const char* shortSampleTypeName(SampleType type);
std::optional<SampleType> sampleTypeOfShortName(std::string_view name);
// "32-bit float", "16-bit integer", "8-bit integer".
const char* describeSampleType(SampleType type);

// The sample of type at p as a double in the effect's scale: a float
// widened, an integer divided by 2^(bits-1), as the effect reads it.
double sampleToDouble(SampleType type, const unsigned char* p);
// Its inverse, into the sample at p: a float narrowed; for an integer, x
// times 2^(bits-1), rounded to nearest with halves up and clamped to the
// type's range, NaN as 0.
void doubleToSample(SampleType type, double x, unsigned char* p);

}  // namespace hostsim
