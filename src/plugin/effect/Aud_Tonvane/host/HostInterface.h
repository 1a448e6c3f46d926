// The effect's view of the host interface: the host's declarations plus the
// small vocabulary every subsystem of the effect shares.
#pragma once

#include "veltrane/VeltraneHost.h"
#include "veltrane/VeltraneParams.h"
#include "veltrane/VeltraneSuites.h"

namespace tonvane {

// Kind markers of the records whose integrity the effect checks.
inline constexpr uint32_t kSequenceRecordMagic = 0xbeeffeedu;
inline constexpr uint32_t kFeedbackCacheMagic = 0xabcdefabu;
inline constexpr uint32_t kFilterStateMagic = 0xabbabeefu;

}  // namespace tonvane
