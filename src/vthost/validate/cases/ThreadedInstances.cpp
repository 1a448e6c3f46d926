/*
 * Builds scripts from a seed, plays a script through one instance of the effect, and compares two
 * runs of the same script. instanceScript fixes everything random beforehand, so a run only reads
 * its script and can be repeated. runInstance plays one script through an InstanceDriver, and
 * runTogether calls it from several threads that share the entry point, the scripts and a starting
 * gate. differences then pairs outputs and pictures by position, which relies on the driver
 * storing them in the order of the script's plans.
 */
#include "vthost/validate/cases/ThreadedInstances.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "hostsim/CommandName.h"
#include "hostsim/Host.h"
#include "hostsim/Session.h"
#include "hostsim/drawing/DrawingService.h"
#include "vthost/validate/harness/Signals.h"

namespace vthost::validate {

namespace {

struct Layout {
    SampleFormat format;
    double sampleRate;
    int channels;
};

// A different layer for each instance, so that the formats' code runs at once.
const Layout kLayouts[] = {
    {kFloat32, 44100.0, 2},
    {kInt16, 48000.0, 1},
    {kInt8, 32000.0, 2},
    {kFloat32, 22050.0, 6},
};

// One instance with its own host, drawing service and session. Results go straight into the
// caller's InstanceRun, so whatever was gathered before an exception is kept.
class InstanceDriver {
public:
    InstanceDriver(FilterMainFn entry, bool movingHandles, InstanceRun& run) : session_(host_, entry), run_(run)
    {
        // Handle moving and the drawing service are set up before the first command is sent, so
        // they hold for the whole life of the instance.
        host_.handles().setMoving(movingHandles);
        drawing_.install(host_);
    }

    void send(int32_t command, const hostsim::Request& request = {})
    {
        const int32_t result = session_.send(command, request);
        ++run_.commands;
        // An error answer is recorded but doesn't stop the script; later commands and the setdowns
        // still go out.
        if (result != ErrNone)
            run_.problems.push_back(hostsim::commandName(command) + " returned " + std::to_string(result));
    }

    void live(const InstanceScript& script)
    {
        send(CmdGlobalSetup);
        send(CmdParamsSetup);
        send(CmdSequenceSetup);
        // The bands are set once, before the first render, and stay the same for every plan.
        for (int band = 0; band < facts::kBandCount; ++band) setBand(session_.params(), band, script.bands[band]);
        for (const LayerRenders& renders : script.layers) {
            for (const hostsim::RenderPlan& plan : renders.plans) {
                const hostsim::RenderReport report = hostsim::renderLayer(session_, renders.layer, plan);
                run_.commands += report.stats.commands;
                run_.audioSeconds += double(report.stats.framesFiltered) / renders.layer.sampleRate;
                if (!report.clean())
                    run_.problems.push_back(describeLayer(renders.layer) + " at quality " +
                                            std::to_string(plan.quality) + ": " + report.describe());
                // Stored even when the report has problems, so that outputs keeps one entry per
                // plan.
                run_.outputs.push_back(report.output);
                draw(script);
            }
        }
        send(CmdSequenceSetdown);
        send(CmdGlobalSetdown);
        // These checks come after both setdowns, since only then does a handle still alive count
        // as left behind.
        if (!host_.violations().empty()) run_.problems.push_back(host_.violations().describeAll());
        if (!drawing_.checkAllReturned()) run_.problems.push_back(drawing_.describeViolations());
        if (!host_.handles().live().empty())
            run_.problems.push_back("handles alive after every setdown:\n" + host_.handles().describeLive());
        run_.handlesMoved = host_.handles().calls().moved;
    }

private:
    void draw(const InstanceScript& script)
    {
        hostsim::drawing::PanelDrawRequest& request = drawing_.newDrawRequest(script.drawLeft, script.drawTop);
        // The recording grows from draw to draw. Its size before the event marks where this draw
        // begins, so the picture holds only the operations added by this request.
        const std::size_t from = drawing_.recording().operations.size();
        hostsim::Request r;
        r.extra = &request.block();
        send(CmdEvent, r);
        run_.pictures.push_back(pictureSince(drawing_.recording(), from, request.controlOrigin()));
    }

    // The session is built on host_, so host_ has to be declared first; members are destroyed in
    // reverse order, which also ends the session before its host.
    hostsim::Host host_;
    hostsim::drawing::DrawingService drawing_;
    hostsim::Session session_;
    InstanceRun& run_;
};

// Draws from random in a fixed order, the layer's signal first and then the seed for the seeks.
// Changing that order changes the script a given seed produces.
LayerRenders layerRenders(const Layout& layout, int index, bool quick, Random& random)
{
    LayerRenders renders;
    // Long enough for quality 1 to keep states (from the layer's second second on).
    const double seconds = quick ? 2.5 : 6.0;
    renders.layer = makeLayer(layout.format, layout.sampleRate, layout.channels,
                              int32_t(layout.sampleRate * seconds), Signal::Tones, random);
    hostsim::RenderPlan byVideoFrames;
    byVideoFrames.spanFrames = hostsim::framesPerVideoFrame(layout.sampleRate);
    // The chunk size grows with the instance: 256 frames for index 0, 1024 for index 3.
    byVideoFrames.chunkFrames = 256 * (index + 1);
    hostsim::RenderPlan seeking;
    seeking.quality = 1;
    // Half a second per span, for example 22050 frames at 44100 Hz, visited in random order.
    seeking.spanFrames = int32_t(layout.sampleRate / 2);
    seeking.order = hostsim::SpanOrder::Random;
    seeking.randomChunkMax = 4096;
    seeking.seed = random.fork();
    hostsim::RenderPlan passThrough;
    passThrough.quality = -1;
    passThrough.spanFrames = int32_t(layout.sampleRate);
    renders.plans = {byVideoFrames, seeking, passThrough};
    return renders;
}

}  // namespace

InstanceScript instanceScript(int index, uint64_t seed, bool quick)
{
    Random random(seed);
    InstanceScript script;
    script.bands = randomBands(random, 0.8);
    for (int layer = 0; layer < 2; ++layer) {
        // Neighbouring instances overlap by one layout: index 0 takes layouts 0 and 1, index 1
        // takes 1 and 2, and index 3 wraps around to 3 and 0.
        const Layout& layout = kLayouts[std::size_t(index + layer) % std::size(kLayouts)];
        script.layers.push_back(layerRenders(layout, index, quick, random));
    }
    script.drawLeft = int32_t(random.between(-40, 400));
    script.drawTop = int32_t(random.between(-40, 400));
    return script;
}

// Turns a standard exception into a problem line. This matters on the threads of runTogether,
// where an exception leaving the thread's function would end the whole process.
InstanceRun runInstance(FilterMainFn entry, const InstanceScript& script, bool movingHandles)
{
    InstanceRun run;
    try {
        InstanceDriver(entry, movingHandles, run).live(script);
    } catch (const std::exception& e) {
        run.problems.push_back(std::string("stopped: ") + e.what());
    }
    return run;
}

std::vector<InstanceRun> runTogether(FilterMainFn entry, const std::vector<InstanceScript>& scripts,
                                     bool movingHandles)
{
    // Sized before any thread starts, so each thread assigns only its own element and the vector
    // never reallocates under them; no lock is needed for the results.
    std::vector<InstanceRun> runs(scripts.size());
    // Every thread waits until all are there, so that the instances overlap.
    std::mutex gate;
    std::condition_variable opened;
    std::size_t waiting = 0;
    {
        // The inner block ends the jthreads, whose destructors join, before runs is returned. The
        // gate, the condition variable and the counter are declared outside it and so outlive the
        // threads that use them.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(gate);
                    // With three scripts the first two threads wait and the third brings the count
                    // to 3 and wakes them. The predicate keeps a spurious wakeup from letting a
                    // thread through early.
                    if (++waiting == scripts.size())
                        opened.notify_all();
                    else
                        opened.wait(lock, [&] { return waiting == scripts.size(); });
                }
                // Runs after the gate's lock is released; holding it here would make the instances
                // run one after another.
                runs[i] = runInstance(entry, scripts[i], movingHandles);
            });
        }
    }
    return runs;
}

std::vector<std::string> differences(const InstanceScript& script, const InstanceRun& alone,
                                     const InstanceRun& together)
{
    std::vector<std::string> lines;
    // Unequal counts, as when one run stopped early, give a single line and end the comparison,
    // because the entries could no longer be paired by position.
    if (alone.outputs.size() != together.outputs.size() || alone.pictures.size() != together.pictures.size())
        return {"ran " + std::to_string(together.outputs.size()) + " renders and " +
                std::to_string(together.pictures.size()) + " draws, alone " + std::to_string(alone.outputs.size()) +
                " and " + std::to_string(alone.pictures.size())};
    // Counts plans across layers, as the driver stored them: with three plans per layer, the
    // second layer's first plan has p = 3 and is reported as render 4.
    std::size_t p = 0;
    for (const LayerRenders& renders : script.layers) {
        const std::size_t sampleBytes = std::size_t(renders.layer.bytesPerSample);
        for (const hostsim::RenderPlan& plan : renders.plans) {
            const auto& a = alone.outputs[p];
            const auto& b = together.outputs[p];
            const std::string which = "render " + std::to_string(p + 1) + " (" + describeLayer(renders.layer) +
                                      ", quality " + std::to_string(plan.quality) + ")";
            // Compares sample by sample and reports only the first difference. The number counts
            // single samples, not frames: with 2-byte samples, a difference at byte 6 or 7 is
            // sample 3.
            for (std::size_t i = 0; i < a.size() && i < b.size(); i += sampleBytes) {
                if (std::equal(a.begin() + std::ptrdiff_t(i), a.begin() + std::ptrdiff_t(i + sampleBytes),
                               b.begin() + std::ptrdiff_t(i)))
                    continue;
                lines.push_back(which + " differs first at sample " + std::to_string(i / sampleBytes));
                break;
            }
            // The loop above covers only the common length, so a render can give both a differing
            // sample and a size line.
            if (a.size() != b.size()) lines.push_back(which + " has another size");
            ++p;
        }
    }
    for (std::size_t d = 0; d < alone.pictures.size(); ++d) {
        if (!samePicture(alone.pictures[d], together.pictures[d]))
            lines.push_back("draw " + std::to_string(d + 1) + " drew " + describePicture(together.pictures[d]) +
                            ", alone " + describePicture(alone.pictures[d]));
    }
    return lines;
}

}  // namespace vthost::validate
