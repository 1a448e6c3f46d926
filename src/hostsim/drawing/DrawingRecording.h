// What the host's drawing service saw of one effect: every object it handed
// out and every call it answered, in order. The drawing service fills it;
// tests and the renderers read it. Positions are panel pixels as the effect
// passed them; controlOrigin is the top-left corner of the drawn control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvora/CanvoraTypes.h"

namespace hostsim::drawing {

// The drawing service's entry points: the four drawing suites' functions
// (the first nine, counted together in call order), the supplier's and
// surface's object operations, the brush and font reference operations and
// the custom UI suites' functions.
enum class DrawCall {
    ObtainSupplier,
    ObtainSurface,
    CreatePen,
    CreatePath,
    DisposeObject,
    StrokeWithPen,
    PathMove,
    PathLine,
    PathRectangle,
    BrushForColour,
    FontForFace,
    PaintText,
    AddReference,
    DropReference,
    GetDrawingRef,
    GetForegroundColour,
    GetShadowColour,
    GetStrokeWidth,
};
inline constexpr std::size_t kDrawCallCount = 18;

// "obtainSupplier", "pathMove", "getDrawingRef", ...
const char* drawCallName(DrawCall call);
// Whether call is one of the drawing suites' functions.
bool isDrawingSuiteCall(DrawCall call);

struct PathSegment {
    enum class Kind { Move, Line, Rectangle };
    Kind kind;
    CanvasPoint point;  // Move and Line
    CanvasRect rect;    // Rectangle
};

struct RecordedPen {
    int id;
    CanvasColour colour;
    float width;
    int disposals = 0;
};

struct RecordedPath {
    int id;
    std::vector<PathSegment> segments;
    int disposals = 0;
};

struct RecordedBrush {
    int id;
    CanvasColour colour;
    int references = 0;  // the effect's references, now
};

struct RecordedFont {
    int id;
    std::string face;  // UTF-8
    float size;
    int references = 0;
};

// One strokeWithPen that drew: the pen's colour and width and the path's
// segments as they stood at the stroke.
struct RecordedStroke {
    int pen;
    int path;
    CanvasColour colour;
    float width;
    std::vector<PathSegment> segments;
};

// One paintText that painted.
struct RecordedText {
    int brush;
    int font;
    std::string face;  // UTF-8
    float size;
    CanvasColour colour;
    CanvasPoint origin;  // the baseline's start (left) or end (right)
    int32_t alignment;
    int32_t truncationMode;
    float truncationWidth;
    std::string text;  // UTF-8
};

enum class ObjectKind { None, Supplier, Surface, Pen, Path, Brush, Font };

// One call, whatever its outcome.
struct Operation {
    DrawCall call;
    uint64_t sequence;    // place among all drawing-suite calls from 1; 0 for other calls
    uint64_t callNumber;  // place among the calls of this entry point, from 1
    ObjectKind objectKind;
    int object;           // id of the pen, path, brush or font concerned, or -1
    int index;            // the segment in its path, the stroke or the text it made, or -1
    int32_t result;       // the code answered; 0 for operations that answer none
    bool threw;           // paintText raised an injected exception
};

struct Recording {
    CanvasPoint controlOrigin{0.0f, 0.0f};
    std::vector<RecordedPen> pens;      // indexed by id
    std::vector<RecordedPath> paths;    // indexed by id
    std::vector<RecordedBrush> brushes; // indexed by id
    std::vector<RecordedFont> fonts;    // indexed by id
    std::vector<RecordedStroke> strokes;
    std::vector<RecordedText> texts;
    std::vector<Operation> operations;

    // Calls of one entry point so far.
    std::size_t count(DrawCall call) const;
};

}  // namespace hostsim::drawing
