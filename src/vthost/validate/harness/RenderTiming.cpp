/*
 * Measures AudioRender with a command observer that reads a steady clock before and after each
 * one, and keeps the render count and the worst time per input frame in g_timing. RenderTimer
 * resets that state and switches the observer on and off through g_on. calibrationSeconds stands
 * apart and times a fixed filter loop for comparison.
 */
#include "vthost/validate/harness/RenderTiming.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hostsim/CommandObservers.h"
#include "vthost/validate/harness/CaseSeed.h"

namespace vthost::validate {

namespace {

using Clock = std::chrono::steady_clock;

// The timed thread's renders; written only on that thread.
struct Timing {
    std::thread::id thread;
    Clock::time_point started;
    int64_t renders = 0;
    double worstPerFrame = 0.0;  // seconds per input frame
};
Timing g_timing;
std::atomic<bool> g_on{false};

void timeRenders(hostsim::CommandPhase phase, int32_t command, const InData& in, const OutData&)
{
    // g_timing has no lock; the thread test keeps other threads' commands away from it.
    if (command != CmdAudioRender || !g_on.load() || std::this_thread::get_id() != g_timing.thread) return;
    if (phase == hostsim::CommandPhase::Before) {
        g_timing.started = Clock::now();
        return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - g_timing.started).count();
    ++g_timing.renders;
    // A render without input is counted but has no time per frame, and would divide by zero. One
    // of 0.002 s over 1000 frames gives 0.000002, which worstPer(800) turns into 0.0016 s.
    if (in.durationSamples > 0) g_timing.worstPerFrame = std::max(g_timing.worstPerFrame, seconds / in.durationSamples);
}

}  // namespace

RenderTimer::RenderTimer()
{
    restart();
    hostsim::addCommandObserver(timeRenders);
    g_on.store(true);
}

RenderTimer::~RenderTimer() { g_on.store(false); }

// Also makes the calling thread the timed one, so call it on the thread that sends the renders.
void RenderTimer::restart()
{
    g_timing.thread = std::this_thread::get_id();
    g_timing.renders = 0;
    g_timing.worstPerFrame = 0.0;
}

int64_t RenderTimer::renders() const { return g_timing.renders; }

double RenderTimer::worstPer(int32_t videoFrames) const { return g_timing.worstPerFrame * videoFrames; }

// Both arguments must be at least 1, since the last output sample is read at the end.
double calibrationSeconds(int32_t frames, int channels)
{
    // The fixed seed gives the same noise on each call.
    Random random(1);
    std::vector<double> input(std::size_t(frames) * std::size_t(channels));
    for (double& x : input) x = random.uniform(-0.5, 0.5);
    std::vector<double> output(input.size());
    // A low-pass section near a quarter of the sample rate.
    const double b0 = 0.2929, b1 = 0.5858, b2 = 0.2929, a1 = 0.0, a2 = 0.1716;
    double best = 0.0;
    for (int run = 0; run < 25; ++run) {
        const Clock::time_point start = Clock::now();
        for (int c = 0; c < channels; ++c) {
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            for (int32_t f = 0; f < frames; ++f) {
                // Samples are interleaved: frame 3 of channel 1 in stereo is at 7.
                const std::size_t i = std::size_t(f) * std::size_t(channels) + std::size_t(c);
                const double x = input[i];
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                output[i] = y;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Interruptions only lengthen a run, so the shortest is the closest to the loop's own
        // cost. The first run always sets best, as no time is below its initial 0.
        if (run == 0 || seconds < best) best = seconds;
    }
    // The output is read, so that the loop is not left out.
    volatile double sink = output.back();
    (void)sink;
    return best;
}

}  // namespace vthost::validate
