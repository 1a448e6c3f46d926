// The draw event: the Event command with a draw request for the graph
// control, through hostsim's recording drawing service, with three bands on.
#include <benchmark/benchmark.h>

#include "BenchEffect.h"
#include "hostsim/drawing/DrawingService.h"

namespace bench {
namespace {

void BM_DrawEvent(benchmark::State& state)
{
    const int bands = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh service now and then keeps its recording small.
        {
            hostsim::drawing::DrawingService service;
            BenchEffect effect;
            service.install(effect.host);
            for (int b = 0; b < 3; ++b) effect.setBand(b, b < bands ? kBands[b] : kOff);
            hostsim::drawing::PanelDrawRequest& request = service.newDrawRequest(10, 10);
            state.ResumeTiming();
            for (int i = 0; i < 100; ++i) {
                if (effect.session.event(request.block()) != ErrNone) state.SkipWithError("Event failed");
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
    state.counters["time/draw"] = benchmark::Counter(100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(bands) + " band(s) on");
}
BENCHMARK(BM_DrawEvent)->ArgName("bands")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
