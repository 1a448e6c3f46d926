// A draw request for a custom control in the effect-controls panel: the
// host's UI context record and the event block (kind EventKindDraw, area
// EventAreaControl) that points at it, as the host passes them with CmdEvent.
#pragma once

#include <cstdint>

#include "canvora/CanvoraTypes.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim::drawing {

// UiContext::magic of every context the host makes.
inline constexpr uint32_t kUiContextMagic = 0x55494358u;  // "UICX"

class PanelDrawRequest {
public:
    // A control whose top-left corner is (left, top) in panel pixels and whose
    // size is kControlWidth x kControlHeight.
    PanelDrawRequest(int32_t left, int32_t top);
    // The block points at the context inside this object.
    PanelDrawRequest(const PanelDrawRequest&) = delete;
    PanelDrawRequest& operator=(const PanelDrawRequest&) = delete;

    // What the host passes as FilterMain's extra argument; tests may change
    // its kind, area or flags, or the context's windowKind.
    EventBlock& block() { return block_; }
    const EventBlock& block() const { return block_; }
    UiContext& context() { return context_; }

    // The control's top-left corner.
    CanvasPoint controlOrigin() const;

private:
    UiContext context_;
    EventBlock block_;
};

}  // namespace hostsim::drawing
