// The one random generator of the host side, its tools and its tests:
// splitmix64, the same sequence on every platform and standard library, so
// that a seed replays a run exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace hostsim {

// The next number of the sequence that state is in; advances state.
inline uint64_t nextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() { return nextRandom(state_); }
    // Uniform in [0, n); 0 when n is 0.
    uint64_t below(uint64_t n)
    {
        if (n == 0) return 0;
        // The high half of a 128-bit product: no modulo bias worth the name.
        return uint64_t((static_cast<unsigned __int128>(next()) * n) >> 64);
    }
    // Uniform in [lo, hi], both ends included.
    int64_t between(int64_t lo, int64_t hi)
    {
        if (hi <= lo) return lo;
        return lo + int64_t(below(uint64_t(hi - lo) + 1));
    }
    // Uniform in [lo, hi): lo + (hi - lo) * u, u a multiple of 2^-53 in [0, 1).
    double uniform(double lo, double hi)
    {
        const double unit = double(next() >> 11) * 0x1p-53;
        return lo + (hi - lo) * unit;
    }
    bool chance(double probability) { return uniform(0.0, 1.0) < probability; }

    template <class T>
    const T& pick(const std::vector<T>& values)
    {
        return values[std::size_t(below(values.size()))];
    }

    // A seed for something of its own (a render plan, a sub-run).
    uint64_t fork() { return next(); }

private:
    uint64_t state_;
};

}  // namespace hostsim
