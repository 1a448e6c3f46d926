// The graph as the drawing service recorded it, and what the effect
// documents it to be: grid, seven labels, one curve per enabled band in its
// colour, and a frame, all relative to the control's corner.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostsim/drawing/DrawingRecording.h"
#include "hostsim/drawing/PanelLook.h"
#include "vthost/validate/harness/Case.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

struct DrawnStroke {
    CanvasColour colour;
    float width;
    std::vector<hostsim::drawing::PathSegment> segments;  // relative to the corner
};

struct DrawnText {
    std::string text;
    std::string face;
    float size;
    CanvasColour colour;
    CanvasPoint origin;  // relative to the corner
    int32_t alignment;
};

// What one draw request made: the strokes that drew and the texts that
// painted, in order, and the operations it took.
struct Picture {
    std::vector<DrawnStroke> strokes;
    std::vector<DrawnText> texts;
    std::size_t firstOperation = 0;
    std::size_t operations = 0;
};

// The picture of the operations recorded from operation `from` on, for a
// control whose corner is at `corner`.
Picture pictureSince(const hostsim::drawing::Recording& recording, std::size_t from, CanvasPoint corner);

// Whether two pictures are the same, value for value.
bool samePicture(const Picture& a, const Picture& b);
// "3 strokes and 7 texts".
std::string describePicture(const Picture& picture);

// Fails the case, naming what, where the picture is not the documented
// graph for the bands (their settings as the parameters hold them) and the theme.
void checkGraph(CaseContext& context, const Picture& picture, const Bands& bands,
                const hostsim::drawing::OverlayTheme& theme, const std::string& what);

}  // namespace vthost::validate
