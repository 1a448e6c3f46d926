// The AudioRender command: filters one span of a layer's audio through the
// enabled bands in series and writes the part of it that lies in the output
// span, in the input's sample format. The run's FilterState (the frame data)
// carries the filters from one render to the next; at quality 1 the final
// state is offered to the feedback cache.
#pragma once

#include <cstdint>

#include "dsp/BandSettings.h"
#include "host/HostInterface.h"

namespace tonvane {

// Selector 19. The input span is InData startSample/durationSamples at
// sourceSound, the output span OutData startSample/durationSamples at
// destSound; the output span must start in the input span and end with it.
// quality -1 copies the output span's bytes unchanged. ErrBadArgument, with
// nothing written, for spans, counts, pointers or a frame data channel count
// that do not fit together, and for a sample format other than float32, int16
// or int8.
int32_t audioRender(InData* in, OutData* out, ParamList params);

}  // namespace tonvane
