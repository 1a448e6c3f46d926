// The effect instance with the drawing service installed in its host and
// everything set up (global data, parameters, sequence data), for the graph's
// tests: draw requests go through the effect's command dispatch as the host
// sends them, and the drawing code can also be called directly inside a
// HostScope.
//
// Every test ends with nothing left behind: no violation of the host or the
// drawing service (every pen and path disposed, every brush and font
// reference dropped, every suite released, no exception across the entry
// point), no handle but the global data, and every UTF-16 buffer given back
// with its own size.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "canvora/CanvoraObjects.h"
#include "host/HostInterface.h"
#include "params/ParamLayout.h"
#include "hostsim/drawing/DrawingService.h"
#include "tarvok/SmallBlockAllocator.h"
#include "testkit/EffectInstance.h"

namespace ui_test {

using namespace hostsim::drawing;
using tarvok::utility::SmallBlockAllocator;

// The control's corner in the panel: recorded positions are panel positions.
inline constexpr int32_t kLeft = 30;
inline constexpr int32_t kTop = 50;

// A theme unlike the defaults, so that its use shows.
inline constexpr CanvasColour kThemeColour{0.25f, 0.5f, 0.75f, 1.0f};
inline constexpr float kThemeWidth = 1.5f;

inline constexpr const char* kCanvoraSuiteNames[4] = {CANVORA_DRAW_SUITE, CANVORA_SUPPLIER_SUITE,
                                                       CANVORA_SURFACE_SUITE, CANVORA_PATH_SUITE};
inline constexpr int32_t kCanvoraSuiteVersions[4] = {CANVORA_DRAW_SUITE_VERSION, CANVORA_SUPPLIER_SUITE_VERSION,
                                                      CANVORA_SURFACE_SUITE_VERSION, CANVORA_PATH_SUITE_VERSION};

inline bool sameColour(const CanvasColour& a, const CanvasColour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A point relative to the control's corner.
struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};

class GraphTest : public ::testing::Test, protected testkit::EffectInstance {
protected:
    void SetUp() override
    {
        liveBlocksAtStart = SmallBlockAllocator::LiveBlockCount();
        mismatchesAtStart = SmallBlockAllocator::SizeMismatchCount();
        service.install(host);
        service.theme().foreground = kThemeColour;
        service.theme().strokeWidth = kThemeWidth;
        request = &service.newDrawRequest(kLeft, kTop);
        ASSERT_EQ(setUp(), ErrNone);
        ASSERT_TRUE(host.violations().empty()) << host.violations().describeAll();
    }

    void TearDown() override
    {
        endDirectCalls();
        EXPECT_EQ(setDown(), ErrNone);
        EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
        EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
        EXPECT_EQ(host.handles().describeLive(), "");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(host.suites().counts(kCanvoraSuiteNames[i], kCanvoraSuiteVersions[i]).outstanding, 0)
                << kCanvoraSuiteNames[i];
        EXPECT_EQ(SmallBlockAllocator::LiveBlockCount(), liveBlocksAtStart);
        EXPECT_EQ(SmallBlockAllocator::SizeMismatchCount(), mismatchesAtStart);
    }

    // Sends the draw request; its block keeps what the effect wrote.
    int32_t draw() { return session.event(request->block()); }

    EventBlock& block() { return request->block(); }
    const Recording& recording() const { return service.recording(); }

    // Band k (0, 1, 2) as the user set it.
    void setBand(int k, bool enabled, double frequency, double bandwidth, double boostCut)
    {
        ASSERT_TRUE(EffectInstance::setBand(k, {enabled, frequency, bandwidth, boostCut}));
    }
    void disableAllBands()
    {
        for (int k = 0; k < tonvane::kBandCount; ++k)
            ASSERT_TRUE(session.params().setValue(tonvane::paramBandSwitch(k), 0.0));
    }

    // The texts painted, in order.
    std::vector<std::string> paintedTexts() const
    {
        std::vector<std::string> texts;
        for (const RecordedText& t : recording().texts) texts.push_back(t.text);
        return texts;
    }

    // The curve points of a stroke made of move-line pairs, relative to the
    // control: the first move, then every line's end. Checks on the way that
    // each move starts where the previous line ended.
    std::vector<Point> curvePoints(const RecordedStroke& stroke) const
    {
        std::vector<Point> points;
        for (std::size_t i = 0; i < stroke.segments.size(); ++i) {
            const PathSegment& s = stroke.segments[i];
            const Point p{relativeX(s.point.x), relativeY(s.point.y)};
            if (i % 2 == 0) {
                EXPECT_EQ(s.kind, PathSegment::Kind::Move) << "segment " << i;
                if (points.empty())
                    points.push_back(p);
                else
                    EXPECT_EQ(p, points.back()) << "segment " << i << " does not start at the last point";
            } else {
                EXPECT_EQ(s.kind, PathSegment::Kind::Line) << "segment " << i;
                points.push_back(p);
            }
        }
        return points;
    }

    static int relativeX(float x)
    {
        EXPECT_EQ(x, std::floor(x)) << "x " << x << " is not a whole pixel";
        return int(x) - kLeft;
    }
    static int relativeY(float y)
    {
        EXPECT_EQ(y, std::floor(y)) << "y " << y << " is not a whole pixel";
        return int(y) - kTop;
    }

    DrawingService service;
    PanelDrawRequest* request = nullptr;
    std::size_t liveBlocksAtStart = 0;
    std::size_t mismatchesAtStart = 0;
};

// Event block flags the effect never writes: a draw request that was not
// answered leaves them.
inline constexpr uint32_t kUntouchedFlags = 0x5a;

// The graph's tests whose draw request starts with kUntouchedFlags.
class UntouchedFlagsTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        block().eventOutFlags = kUntouchedFlags;
    }
};

}  // namespace ui_test
