// The cores this process may run on: its affinity where the system says
// it (Linux), else the machine's; at least 1. How many jobs run at once
// by default, and the most workers a loudness meter starts.
#pragma once

#include <cstddef>

namespace vthost {

std::size_t usableCores();

}  // namespace vthost
