// The graph control's rectangle in panel pixels, as the drawing code carries
// it. Every position of the graph is relative to its top-left corner.
#pragma once

#include <cstdint>

#include "params/ParamLayout.h"

namespace tonvane {

struct ControlFrame {
    int16_t left;
    int16_t top;
    int16_t right;   // left + kGraphWidth
    int16_t bottom;  // top + kGraphHeight
};

// The frame of a control whose top-left corner is (left, top).
inline ControlFrame controlFrameAt(int32_t left, int32_t top)
{
    const auto l = int16_t(left), t = int16_t(top);
    return ControlFrame{l, t, int16_t(l + kGraphWidth), int16_t(t + kGraphHeight)};
}

}  // namespace tonvane
