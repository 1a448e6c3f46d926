/*
 * Folds the name's bytes into a hash, xors in the run's seed and returns the generator's first
 * draw.
 */
#include "vthost/validate/harness/CaseSeed.h"

namespace vthost::validate {

uint64_t caseSeed(uint64_t runSeed, std::string_view caseName)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (char c : caseName) hash = (hash ^ uint8_t(c)) * 0x100000001b3u;
    Random mix(runSeed ^ hash);
    return mix.next();
}

}  // namespace vthost::validate
