/*
 * Converts single samples between their stored bytes and doubles in the effect's scale, and looks
 * up a type by its short name. Floats pass unscaled, while integers go through a full-scale factor
 * and, on the way back, toInteger.
 */
#include "hostsim/SampleType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hostsim {

namespace {

// x times fullScale (32768 or 128), rounded with halves up and clamped; NaN gives 0.
double toInteger(double x, double fullScale)
{
    // clamp would let a NaN through, and converting it to an integer is undefined.
    if (std::isnan(x)) return 0.0;
    // For int8, 1.0 becomes 128 and is clamped to 127, while -1.0 gives exactly -128.
    return std::clamp(std::floor(x * fullScale + 0.5), -fullScale, fullScale - 1.0);
}

}  // namespace

std::optional<SampleType> sampleTypeOfShortName(std::string_view name)
{
    for (SampleType type : kSampleTypes)
        if (name == shortSampleTypeName(type)) return type;
    return std::nullopt;
}

double sampleToDouble(SampleType type, const unsigned char* p)
{
    switch (type) {
    case SampleType::Float32: {
        float v;
        // memcpy is used because p need not be aligned for the type.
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
