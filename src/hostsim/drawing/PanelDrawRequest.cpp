/*
 * Builds a draw event for a control at a given panel position and gives that position back as
 * floats.
 */
#include "hostsim/drawing/PanelDrawRequest.h"

#include "hostsim/drawing/PanelLook.h"

namespace hostsim::drawing {

// Right and bottom are derived from the corner: left 10 gives right 275.
PanelDrawRequest::PanelDrawRequest(int32_t left, int32_t top)
    : context_{kUiContextMagic, WindowKindEffectControls, {0, 0}},
      block_{&context_,
             EventKindDraw,
             EventAreaControl,
             {left, top, left + kControlWidth, top + kControlHeight},
             0,
             0}
{
}

CanvasPoint PanelDrawRequest::controlOrigin() const
{
    return {float(block_.controlFrame.left), float(block_.controlFrame.top)};
}

}  // namespace hostsim::drawing
