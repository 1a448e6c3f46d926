// The seed each validation case draws its values from, and the generator
// it draws them with: hostsim's, so that a seed replays a run exactly.
#pragma once

#include <cstdint>
#include <string_view>

#include "hostsim/Random.h"

namespace vthost::validate {

using hostsim::Random;

// A case's seed: the run's seed mixed with the case's name, so that a case
// draws the same values whether it runs alone or among the others.
uint64_t caseSeed(uint64_t runSeed, std::string_view caseName);

}  // namespace vthost::validate
