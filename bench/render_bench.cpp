// Real-time factors of the renderers: seconds of 44100 Hz stereo audio one core renders per
// second ("x_realtime"), on a busy register set: three tones, noise on voice B, and voice C on an
// envelope whose period walks 1..10 ticks, frame after frame.
#include <benchmark/benchmark.h>

#include "chip/ym_chip.h"
#include "chip/ym_render.h"
#include "engine/ym_engine.h"

using namespace plinkbox;

namespace {

void BusyRegisters(YmChip& chip) {
    chip.Write(0, 284 & 0xFF);
    chip.Write(1, 284 >> 8);
    chip.Write(2, 190);
    chip.Write(4, 127);
    chip.Write(6, 7);
    chip.Write(7, 0b101000);  // tones A, B, C; noise on B
    chip.Write(8, 13);
    chip.Write(9, 11);
    chip.Write(10, 0x10);  // C follows the envelope
    chip.Write(13, 10);
}

void RenderBlocks(benchmark::State& state, bool oversampled) {
    CYmEngine engine;
    engine.SetChipClock(kDefaultChipClock);
    engine.SetQuality(oversampled ? 1 : 0);
    engine.Rewind();
    YmChip& Chip = engine.Chip;
    BusyRegisters(Chip);
    const uint32_t perFrame =
        oversampled ? engine.sequencer.TicksPerFrame : engine.sequencer.SamplesPerFrame;
    uint32_t frame = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        // One block, frame by frame, as the fill procedures grant it.
        Chip.SetOutput(engine.Buffer1.get(), CYmEngine::kBlockValues);
        while (!Chip.OutputFull()) {
            if (Chip.Cut()) {
                Chip.ResumeCut();
            } else {
                Chip.Write(11, static_cast<uint8_t>(1 + frame++ % 10));
                Chip.GrantSteps(perFrame);
            }
        }
        samples += Chip.Written() / 2;
        benchmark::DoNotOptimize(engine.Buffer1[100]);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(samples) / 44100.0, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(samples) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderOversampled(benchmark::State& state) {
    RenderBlocks(state, true);
}
void BM_RenderDirect(benchmark::State& state) {
    RenderBlocks(state, false);
}

BENCHMARK(BM_RenderOversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderDirect)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
