// Moving bands designed in parts: the terms of settings that hold still are
// computed once per render, so a frame costs one maths call per moving
// setting. The coefficients must be designBand's, bit for bit, and the host
// must see exactly the calls claimed.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "LoopRig.h"

namespace blockloop {
namespace {

using hostsim::MathFunction;
using tonvane::kMovesBandwidth;
using tonvane::kMovesBoostCut;
using tonvane::kMovesFrequency;

bool sameBits(const tonvane::BandCoefficients& a, const tonvane::BandCoefficients& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class MovingDesignTest : public HostedLoopTest {};

// Every set of moving settings, stepped from a start value (zeros of both
// signs among them) frame by frame: each frame's design equals designBand's.
TEST_F(MovingDesignTest, PartsGiveTheFullDesignsBits)
{
    const double top = tonvane::renderTopFrequency(44100.0);
    const double starts[][3] = {{1000.0, 20.0, 50.0}, {-0.0, -0.0, -0.0}, {0.0, 0.1, -100.0},
                                {30000.0, 99.0, 100.0}, {21609.0, 45.5, 0.0}};
    const double steps[3] = {3.7, -0.013, 0.29};
    const double scale = tonvane::fullScaleDb(&in);
    for (unsigned moves = 1; moves < 8; ++moves) {
        for (const auto& start : starts) {
            SCOPED_TRACE(::testing::Message() << "moves " << moves << ", from " << start[0] << " Hz "
                                              << start[1] << " " << start[2]);
            double f = start[0], b = start[1], g = start[2];
            tonvane::MovingBandDesign design{};
            tonvane::prepareMovingBand(&in, scale, moves, tonvane::normaliseFrequency(top, f), b, g, &design);
            for (int frame = 0; frame < 50; ++frame) {
                tonvane::BandCoefficients parts{};
                tonvane::BandCoefficients whole{};
                tonvane::designMovingBand(&in, design, tonvane::normaliseFrequency(top, f), b, g, &parts);
                tonvane::designBand(&in, tonvane::normaliseFrequency(top, f), b, g, &whole);
                ASSERT_TRUE(sameBits(parts, whole)) << frame;
                // A setting that does not move takes zero steps, as in the render.
                f += (moves & kMovesFrequency) ? steps[0] : 0.0;
                b += (moves & kMovesBandwidth) ? steps[1] : 0.0;
                g += (moves & kMovesBoostCut) ? steps[2] : 0.0;
            }
        }
    }
}

// The host's count of maths calls through the block loop: per render one
// log10 and, per moving band, one call for each setting that holds still;
// per frame one call per moving setting (cos for the frequency, tan for the
// bandwidth, pow for the boost/cut). The full design costs four per band
// and frame.
TEST_F(MovingDesignTest, AFrameCostsOneMathsCallPerMovingSetting)
{
    const double top = tonvane::renderTopFrequency(44100.0);
    struct Case {
        unsigned moves[3];  // per band; 0 steady
        bool on[3];
    };
    const Case cases[] = {
        {{kMovesFrequency, 0, 0}, {true, false, false}},
        {{kMovesBandwidth, 0, 0}, {true, true, false}},
        {{kMovesBoostCut, 0, 0}, {true, true, true}},
        {{kMovesFrequency, kMovesFrequency, kMovesFrequency}, {true, true, true}},
        {{kMovesFrequency | kMovesBandwidth, 0, kMovesBoostCut}, {true, true, true}},
        {{7, 7, 7}, {true, true, true}},
        {{7, kMovesFrequency, 0}, {true, false, true}},  // band 2 off: its steps move nothing
    };
    for (const Case& c : cases) {
        for (int32_t frames : {1, 37, 3000}) {
            SCOPED_TRACE(::testing::Message() << "moves " << c.moves[0] << " " << c.moves[1] << " "
                                              << c.moves[2] << ", " << frames << " frames");
            tonvane::BandSettings settings{};
            uint64_t perRender = 0;
            uint64_t perFrame = 0;
            bool anyMoving = false;
            for (int b = 0; b < 3; ++b) {
                settings.enabled[b] = c.on[b];
                settings.frequency[b] = 1000.0 * (b + 1);
                settings.bandwidth[b] = 20.0;
                settings.boostCut[b] = 30.0;
                settings.frequencyStep[b] = (c.moves[b] & kMovesFrequency) ? 0.5 : 0.0;
                settings.bandwidthStep[b] = (c.moves[b] & kMovesBandwidth) ? 0.001 : 0.0;
                settings.boostCutStep[b] = (c.moves[b] & kMovesBoostCut) ? 0.01 : 0.0;
                if (!c.on[b] || c.moves[b] == 0) continue;
                anyMoving = true;
                const int moving = std::popcount(c.moves[b]);
                perRender += uint64_t(3 - moving);
                perFrame += uint64_t(moving);
            }
            if (anyMoving) perRender += 1;  // log10(4)

            StateHandle state(in, 2);
            std::vector<unsigned char> input(std::size_t(frames) * 2 * 2, 0x11);
            std::vector<unsigned char> output(input.size());
            host.utilsCalls().reset();
            ASSERT_EQ(runLoop(Loop::Block, SampleType::Int16, in, 0, frames, 0, top, settings, state.get(),
                              input.data(), output.data()),
                      ErrNone);
            const hostsim::UtilsCalls& calls = host.utilsCalls();
            EXPECT_EQ(calls.mathTotal(), perRender + perFrame * uint64_t(frames));
            const uint64_t f = uint64_t(frames);
            EXPECT_EQ(calls.mathCount(MathFunction::Log10), anyMoving ? 1u : 0u);
            // A function's calls: once per render for each moving band whose
            // setting holds still, once per frame for each that moves.
            auto expected = [&](unsigned bit) {
                uint64_t n = 0;
                for (int b = 0; b < 3; ++b) {
                    if (!c.on[b] || c.moves[b] == 0) continue;
                    n += (c.moves[b] & bit) ? f : 1;
                }
                return n;
            };
            EXPECT_EQ(calls.mathCount(MathFunction::Cos), expected(kMovesFrequency));
            EXPECT_EQ(calls.mathCount(MathFunction::Tan), expected(kMovesBandwidth));
            EXPECT_EQ(calls.mathCount(MathFunction::Pow), expected(kMovesBoostCut));
        }
    }
}

}  // namespace
}  // namespace blockloop
