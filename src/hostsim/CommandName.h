// The names of the command selectors, for messages and reports.
#pragma once

#include <cstdint>
#include <string>

namespace hostsim {

// "GlobalSetup", "AudioRender", ...; "command 22" for a selector without a name.
std::string commandName(int32_t command);

}  // namespace hostsim
