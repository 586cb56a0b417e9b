// Real-time factor of the whole pipeline: the demo song (composed in code, as examples/ makes
// it) loaded from its archive and rendered to memory block by block, in each rendering mode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/bench_songs.h"
#include "engine/ym_engine.h"

using namespace plinkbox;

namespace {

using plinkbox::bench::ReadDemo;

void RenderDemo(benchmark::State& state, uint8_t quality) {
    const std::vector<uint8_t> archive = ReadDemo();
    CYmEngine engine;
    engine.SetQuality(quality);
    if (!engine.LoadMemory(archive, PLINKBOX_DEMO_SONG)) {
        state.SkipWithError("the demo song does not load");
        return;
    }
    int64_t pairs = 0;
    for (auto _ : state) {
        engine.StartOffline();
        for (;;) {
            const auto block = engine.RenderBlock();
            if (block.empty()) break;
            pairs += static_cast<int64_t>(block.size() / 2);
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(pairs) / 44100.0, benchmark::Counter::kIsRate);
}

void BM_DemoOversampled(benchmark::State& state) {
    RenderDemo(state, 1);
}
void BM_DemoDirect(benchmark::State& state) {
    RenderDemo(state, 0);
}

BENCHMARK(BM_DemoOversampled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DemoDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
