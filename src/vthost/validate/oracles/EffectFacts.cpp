/*
 * Formats a string id as a key path, padded with zeros to four digits.
 */
#include "vthost/validate/oracles/EffectFacts.h"

#include <cstdio>

namespace vthost::validate::facts {

std::string stringPath(int id)
{
    char text[32];
    std::snprintf(text, sizeof text, "VT/Tonvane/LStr/%04d", id);
    return text;
}

}  // namespace vthost::validate::facts
