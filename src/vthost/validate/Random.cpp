/*
 * Steps a 64-bit state by a fixed constant and scrambles it into a draw; the other draws are
 * scaled from next(), so the number and order of calls decide every later value.
 */
#include "vthost/validate/Random.h"

namespace vthost::validate {

uint64_t Random::next()
{
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

uint64_t Random::below(uint64_t n)
{
    // Returns before next(), so an empty range uses up no draw.
    if (n == 0) return 0;
    // The high half of a 128-bit product: no modulo bias worth the name.
    return uint64_t((static_cast<unsigned __int128>(next()) * n) >> 64);
}

int64_t Random::between(int64_t lo, int64_t hi)
{
    if (hi <= lo) return lo;
    // With lo 3 and hi 5, below(3) gives 0 to 2 and the result is 3 to 5.
    return lo + int64_t(below(uint64_t(hi - lo) + 1));
}

double Random::uniform(double lo, double hi)
{
    // The top 53 bits fill a double's precision exactly, so unit is at most 1 - 2^-53 and does not
    // round up to 1.
    const double unit = double(next() >> 11) * 0x1p-53;
    return lo + (hi - lo) * unit;
}

bool Random::chance(double probability) { return uniform(0.0, 1.0) < probability; }

uint64_t caseSeed(uint64_t runSeed, std::string_view caseName)
{
    // The uint8_t cast below keeps a char above 127 from being sign-extended, which would make the
    // seed depend on the platform's char type.
    uint64_t hash = 0xcbf29ce484222325u;
    for (char c : caseName) hash = (hash ^ uint8_t(c)) * 0x100000001b3u;
    Random mix(runSeed ^ hash);
    return mix.next();
}

}  // namespace vthost::validate
