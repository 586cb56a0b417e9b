// Both renderers on whole songs, through the engine as playback drives it (sequencer, effect
// slots, blocks): a dense worst case (three short tones, noise on two voices, an envelope of
// period 1..10), a YM3 melody, YM5 and YM6 songs whose effects never rest, and the demo. Each
// iteration renders one minute of 44100 Hz stereo, the song looping; "x_realtime" is seconds of
// audio per second, "ns_per_sample" the time of one stereo pair.
//
// Beside them, the dense song through a plain per-tick loop (every tick: step each generator,
// mix the three voices, sum; divide at each sample's end), the yardstick of the oversampled
// renderer. It must render the same bytes, or the benchmark reports an error.
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "bench/bench_songs.h"
#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "sequencer/frame_common.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 60;

enum class Song { Dense, Ym3, Ym5Effects, Ym6Effects, Demo };

std::vector<uint8_t> SongArchive(Song song) {
    using testing::ComposedSong;
    using testing::DenseSong;
    using testing::EffectsSong;
    constexpr uint32_t kFrames = 50 * kSeconds;
    switch (song) {
        case Song::Dense:
            return PackLhaArchive(BuildYmFile(DenseSong(kFrames)), "dense.ym");
        case Song::Ym3:
            return PackLhaArchive(BuildYmFile(ComposedSong(YmVersion::Ym3, kFrames, 5)), "ym3.ym");
        case Song::Ym5Effects:
            return PackLhaArchive(BuildYmFile(EffectsSong(YmVersion::Ym5, kFrames, 5)), "ym5.ym");
        case Song::Ym6Effects:
            return PackLhaArchive(BuildYmFile(EffectsSong(YmVersion::Ym6, kFrames, 5)), "ym6.ym");
        case Song::Demo:
            return bench::ReadDemo();
    }
    return {};
}

// The oversampled render contract, one tick at a time, written plainly.
void PlainPerTick(YmChipState& c) {
    const uint32_t budget = static_cast<uint32_t>(c.RenderBudget >> 32);
    if (c.RenderDone >= budget || c.OutPos >= c.OutLimit) return;
    const VolumeTablesInUse inUse(*c.Tables);
    const VolumeTableSet& t = *inUse;
    const Periods p = ReadPeriods(c.Regs);
    for (;;) {
        TickGenerators(c, p);
        for (int v = 0; v < 3; ++v) {
            const bool tone = c.ToneOut[v] || !c.ToneOn[v];
            const bool noise = c.NoiseOut || !c.NoiseOn[v];
            if (!(tone && noise)) continue;
            const uint32_t level =
                c.FixedVolume[v] ? 2u * (c.Regs.r[8 + v] & 15u) + 1u : c.EnvLevel & 31u;
            c.SumLeft += t.entry[2 * v + 1][level];
            c.SumRight += t.entry[2 * v][level];
        }
        c.RenderDone++;
        c.MixCount++;
        if (c.MixCount >= (c.TicksDue >> 16)) {
            c.TicksDue += c.TickStep;
            c.TicksDue -= c.MixCount << 16;
            c.OutBuffer[c.OutPos] =
                static_cast<int16_t>(c.SumLeft / static_cast<int32_t>(c.MixCount));
            c.OutBuffer[c.OutPos + 1] =
                static_cast<int16_t>(c.SumRight / static_cast<int32_t>(c.MixCount));
            c.OutPos += 2;
            c.SumLeft = c.SumRight = 0;
            c.MixCount = 0;
            if (c.OutPos >= c.OutLimit) break;
        }
        if (c.RenderDone >= budget) break;
    }
    if (c.RenderDone < budget) {
        c.BufferFull = true;
    } else {
        c.RenderBudget &= 0xFFFFFFFFu;
        c.RenderDone = 0;
    }
}

// The frame loop of a "YM3!" song (the dense song is one) with PlainPerTick as its renderer: the
// steps of FillFromYm3 and RenderFrame, which render through YmChip::Render.
void PlainFrame(Sequencer& sequencer, YmChip& chip) {
    YmChipState c = chip.Save();
    if (c.BufferFull) {
        c.BufferFull = false;
    } else {
        c.RenderBudget = (c.RenderBudget & 0xFFFFFFFFu) | (uint64_t{sequencer.TicksPerFrame} << 32);
    }
    PlainPerTick(c);
    chip.Restore(c);
}

void PlainFill(Sequencer& sequencer, YmChip& chip) {
    if (!BeginFill(sequencer, chip, PlainFrame)) return;
    for (;;) {
        DecodeFrameYm3(sequencer, chip);
        PlainFrame(sequencer, chip);
        if (!chip.Cut() && ReachedSongEnd(sequencer)) return;
        WrapToLoop(sequencer);
        if (sequencer.Finished || chip.OutputFull()) return;
    }
}

struct Rendered {
    int64_t pairs = 0;
    uint64_t hash = 1469598103934665603ull;
};

// One minute of the song from its start, looping; hashes the output when asked.
Rendered RenderMinute(CYmEngine& engine, bool plain, bool hash) {
    engine.StartOffline();
    // The engine's noise runs on across renders: start each alike.
    YmChipState fresh = engine.Chip.Save();
    fresh.NoiseState = 0;
    engine.Chip.Restore(fresh);
    Rendered r;
    const int64_t want = int64_t{kRate} * kSeconds;
    while (r.pairs < want) {
        std::span<const int16_t> block;
        if (plain) {
            engine.Chip.SetOutput(engine.Buffer1.get(), CYmEngine::kBlockValues);
            PlainFill(engine.sequencer, engine.Chip);
            block = {engine.Buffer1.get(), engine.Chip.Written()};
        } else {
            block = engine.RenderBlock();
        }
        if (block.empty()) break;
        if (hash) {
            for (int16_t v : block) {
                r.hash = (r.hash ^ static_cast<uint16_t>(v)) * 1099511628211ull;
            }
        }
        r.pairs += static_cast<int64_t>(block.size() / 2);
    }
    return r;
}

void RenderSong(benchmark::State& state, Song song, bool oversampled, bool plain = false) {
    const std::vector<uint8_t> archive = SongArchive(song);
    CYmEngine engine;
    engine.SetSampleRate(2);
    engine.SetQuality(oversampled ? 1 : 0);
    if (!engine.LoadMemory(archive, "bench.lzh"))
        return state.SkipWithError("the song does not load");
    engine.SetLoop(1);
    if (plain && RenderMinute(engine, true, true).hash != RenderMinute(engine, false, true).hash) {
        return state.SkipWithError("the plain loop renders differently");
    }
    int64_t pairs = 0;
    for (auto _ : state) {
        pairs += RenderMinute(engine, plain, false).pairs;
        benchmark::DoNotOptimize(engine.Buffer1[10]);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(pairs) / kRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(pairs) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SongDense_PlainPerTick(benchmark::State& s) {
    RenderSong(s, Song::Dense, true, true);
}
void BM_SongDense_Oversampled(benchmark::State& s) {
    RenderSong(s, Song::Dense, true);
}
void BM_SongDense_Direct(benchmark::State& s) {
    RenderSong(s, Song::Dense, false);
}
void BM_SongYm3_Oversampled(benchmark::State& s) {
    RenderSong(s, Song::Ym3, true);
}
void BM_SongYm3_Direct(benchmark::State& s) {
    RenderSong(s, Song::Ym3, false);
}
void BM_SongYm5Effects_Oversampled(benchmark::State& s) {
    RenderSong(s, Song::Ym5Effects, true);
}
void BM_SongYm5Effects_Direct(benchmark::State& s) {
    RenderSong(s, Song::Ym5Effects, false);
}
void BM_SongYm6Effects_Oversampled(benchmark::State& s) {
    RenderSong(s, Song::Ym6Effects, true);
}
void BM_SongYm6Effects_Direct(benchmark::State& s) {
    RenderSong(s, Song::Ym6Effects, false);
}
void BM_SongDemo_Oversampled(benchmark::State& s) {
    RenderSong(s, Song::Demo, true);
}
void BM_SongDemo_Direct(benchmark::State& s) {
    RenderSong(s, Song::Demo, false);
}

BENCHMARK(BM_SongDense_PlainPerTick)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongDense_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongDense_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongYm3_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongYm3_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongYm5Effects_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongYm5Effects_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongYm6Effects_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongYm6Effects_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongDemo_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SongDemo_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
