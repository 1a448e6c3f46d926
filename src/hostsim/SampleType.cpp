#include "hostsim/SampleType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hostsim {

namespace {

struct Facts {
    int16_t format;
    int16_t bytesPerSample;
    const char* name;
    const char* shortName;
    const char* description;
};

// In the order of SampleType.
constexpr Facts kFacts[] = {
    {SoundFormatFloat, 4, "float32", "f32", "32-bit float"},
    {SoundFormatSignedInt, 2, "int16", "s16", "16-bit integer"},
    {SoundFormatSignedInt, 1, "int8", "s8", "8-bit integer"},
};

const Facts& factsOf(SampleType type) { return kFacts[int(type)]; }

// x times fullScale (32768 or 128), rounded with halves up and clamped; NaN gives 0.
double toInteger(double x, double fullScale)
{
    if (std::isnan(x)) return 0.0;
    return std::clamp(std::floor(x * fullScale + 0.5), -fullScale, fullScale - 1.0);
}

}  // namespace

int16_t soundFormatOf(SampleType type) { return factsOf(type).format; }

int16_t bytesPerSampleOf(SampleType type) { return factsOf(type).bytesPerSample; }

std::optional<SampleType> sampleTypeOf(int16_t format, int16_t bytesPerSample)
{
    for (SampleType type : kSampleTypes)
        if (format == soundFormatOf(type) && bytesPerSample == bytesPerSampleOf(type)) return type;
    return std::nullopt;
}

std::optional<SampleType> sampleTypeOf(const SoundDesc& sound) { return sampleTypeOf(sound.format, sound.bytesPerSample); }

const char* sampleTypeName(SampleType type) { return factsOf(type).name; }

const char* shortSampleTypeName(SampleType type) { return factsOf(type).shortName; }

std::optional<SampleType> sampleTypeOfShortName(std::string_view name)
{
    for (SampleType type : kSampleTypes)
        if (name == shortSampleTypeName(type)) return type;
    return std::nullopt;
}

const char* describeSampleType(SampleType type) { return factsOf(type).description; }

double sampleToDouble(SampleType type, const unsigned char* p)
{
    switch (type) {
    case SampleType::Float32: {
        float v;
        std::memcpy(&v, p, 4);
        return double(v);
    }
    case SampleType::Int16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return double(v) / 32768.0;
    }
    case SampleType::Int8: return double(int8_t(*p)) / 128.0;
    }
    return 0.0;
}

void doubleToSample(SampleType type, double x, unsigned char* p)
{
    switch (type) {
    case SampleType::Float32: {
        const float f = float(x);
        std::memcpy(p, &f, 4);
        break;
    }
    case SampleType::Int16: {
        const int16_t v = int16_t(toInteger(x, 32768.0));
        std::memcpy(p, &v, 2);
        break;
    }
    case SampleType::Int8: *p = static_cast<unsigned char>(int8_t(toInteger(x, 128.0))); break;
    }
}

}  // namespace hostsim
