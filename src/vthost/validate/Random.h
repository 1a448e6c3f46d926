// The validator's random numbers: splitmix64, the same sequence on every
// platform and standard library, so that a seed replays a run exactly.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vthost::validate {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next();
    // Uniform in [0, n); 0 when n is 0.
    uint64_t below(uint64_t n);
    // Uniform in [lo, hi], both ends included.
    int64_t between(int64_t lo, int64_t hi);
    // Uniform in [lo, hi).
    double uniform(double lo, double hi);
    bool chance(double probability);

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

// A case's seed: the run's seed mixed with the case's name, so that a case
// draws the same values whether it runs alone or among the others.
uint64_t caseSeed(uint64_t runSeed, std::string_view caseName);

}  // namespace vthost::validate
