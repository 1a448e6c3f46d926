// How the effect-controls panel presents a custom control: its size, the
// panel's background behind it, and the overlay theme custom UIs draw with.
#pragma once

#include "canvora/CanvoraTypes.h"

namespace hostsim::drawing {

// The custom control's size in panel pixels, as the effect declares it.
inline constexpr int kControlWidth = 265;
inline constexpr int kControlHeight = 245;

// The panel's dark grey, painted before the effect draws.
inline constexpr CanvasColour kPanelBackground{0.16f, 0.16f, 0.16f, 1.0f};

// What the Overlay Theme suite answers; tests may change it.
struct OverlayTheme {
    CanvasColour foreground{0.8f, 0.8f, 0.8f, 1.0f};
    CanvasColour shadow{0.0f, 0.0f, 0.0f, 0.6f};
    float strokeWidth = 1.0f;
};

// How a picture of a recording is made: the control's area at scale device
// pixels per panel pixel, the panel's background painted first.
struct RenderOptions {
    int scale = 1;
    int width = kControlWidth;
    int height = kControlHeight;
    CanvasColour background = kPanelBackground;
};

}  // namespace hostsim::drawing
