// "KX Param Utils Suite" version 3, answering from the ParamSet of the
// instance that effectRef names. The Host registers it with its broker.
#pragma once

#include "veltrane/VeltraneSuites.h"

namespace hostsim {

// The suite's function table; each function reports to the current Host and
// notes itself in the broker's event log.
const ParamUtilsSuite3* paramUtilsSuite();

}  // namespace hostsim
