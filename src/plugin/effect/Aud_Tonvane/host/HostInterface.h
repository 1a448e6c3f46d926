// The effect's view of the host interface: the host's declarations plus the
// small vocabulary every subsystem of the effect shares.
#pragma once

#include "veltrane/VeltraneHost.h"
#include "veltrane/VeltraneParams.h"
#include "veltrane/VeltraneSuites.h"

namespace tonvane {

// Indices of the ParamList (index 0 is the layer's input, added by the host).
inline constexpr int kParamGraph = 1;
inline constexpr int kBandCount = 3;
inline constexpr int kParamCount = 14;
constexpr int paramBandSwitch(int band) { return 2 + 4 * band; }
constexpr int paramBandFrequency(int band) { return 3 + 4 * band; }
constexpr int paramBandBandwidth(int band) { return 4 + 4 * band; }
constexpr int paramBandBoost(int band) { return 5 + 4 * band; }

// Kind markers of the records whose integrity the effect checks.
inline constexpr uint32_t kSequenceRecordMagic = 0xbeeffeedu;
inline constexpr uint32_t kFeedbackCacheMagic = 0xabcdefabu;
inline constexpr uint32_t kFilterStateMagic = 0xabbabeefu;

}  // namespace tonvane
