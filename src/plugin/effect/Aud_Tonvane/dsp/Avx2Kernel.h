// The kernel for processors with AVX2: FilterKernel.h over 256-bit
// registers, four channels in each. Its unit is built for AVX2 (and never
// for FMA, which would fuse the multiplications into the additions and
// change the results), so it may run only where KernelChoice.h found AVX2;
// the rest of the effect runs everywhere.
#pragma once

#include <cstdint>

#include "dsp/FilterKernel.h"
#include "dsp/SampleFormats.h"

namespace tonvane {

// filterChannelGroups with four channels to a register (the last group may
// hold fewer).
template <typename Format>
void filterChannelGroupsAvx2(unsigned mask, bool write, const typename Format::Sample* input,
                             typename Format::Sample* output, int32_t frames, FilterState* state,
                             const CoefficientRows& rows, int32_t first, int32_t end);

extern template void filterChannelGroupsAvx2<Float32Samples>(unsigned, bool, const float*, float*, int32_t,
                                                             FilterState*, const CoefficientRows&, int32_t, int32_t);
extern template void filterChannelGroupsAvx2<Int16Samples>(unsigned, bool, const int16_t*, int16_t*, int32_t,
                                                           FilterState*, const CoefficientRows&, int32_t, int32_t);
extern template void filterChannelGroupsAvx2<Int8Samples>(unsigned, bool, const int8_t*, int8_t*, int32_t,
                                                          FilterState*, const CoefficientRows&, int32_t, int32_t);

}  // namespace tonvane
