// Seeking against rendering, in each rendering mode, on two three-minute songs: a composed YM6
// song of the ordinary kind (tones, noise, an envelope voice, an effect now and then) and the
// demo song looped, whose effect timers fire up to 8000 times a second (each event is one pass of
// the sequencer, rendered or skipped: the hardest case for seeking). A seek goes to the
// three-minute mark from the start, moving the chip there without making sound; its "of_render"
// counter is its time as a fraction of rendering the same three minutes (target: under 0.1).
// Every timed seek starts afresh: what a seek learns of the song's frames (frames whose effect
// passes are timed as an earlier frame's were are not run again) lasts only for that seek, so
// the demo's figure owes nothing to earlier seeks - only to the song repeating itself. The
// composed song is also rendered directly (the cheapest renderer, so the largest share) at 50 %
// stereo separation: the pass that narrows the pairs, against the same render at full width,
// which skips it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_songs.h"
#include "loader/ym_writer.h"
#include "plinkbox/player.hpp"
#include "tests/support/test_songs.h"

namespace {

constexpr long long kThreeMinutesMs = 180000;

using plinkbox::bench::ReadDemo;

const std::vector<uint8_t>& SongBytes(bool demo) {
    static const std::vector<uint8_t> demoSong = ReadDemo();
    static const std::vector<uint8_t> composed = plinkbox::BuildYmFile(
        plinkbox::testing::ComposedSong(plinkbox::YmVersion::Ym6, 3 * 60 * 50, 5));
    return demo ? demoSong : composed;
}

bool Prepare(plinkbox::Player& player, bool demo, bool oversampled) {
    const std::vector<uint8_t>& song = SongBytes(demo);
    if (player.load(song.data(), song.size()) != plinkbox::Player::kOk) return false;
    player.set_loop(true);
    player.set_quality(oversampled);
    return true;
}

void RenderThreeMinutes(plinkbox::Player& player, std::vector<int16_t>& block) {
    player.seek_ms(0);
    const long long pairs = kThreeMinutesMs * 44100 / 1000;
    for (long long done = 0; done < pairs;) {
        done += static_cast<long long>(player.render(block.data(), block.size() / 2));
    }
}

// Seconds to render three minutes: the best of three, as the seek's yardstick.
double RenderSeconds(bool demo, bool oversampled) {
    plinkbox::Player player;
    if (!Prepare(player, demo, oversampled)) return 0;
    std::vector<int16_t> block(2 * 16384);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        RenderThreeMinutes(player, block);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void Render(benchmark::State& state, bool demo, bool oversampled, int separation = 100) {
    plinkbox::Player player;
    if (!Prepare(player, demo, oversampled) ||
        player.set_separation(separation) != plinkbox::Player::kOk) {
        return state.SkipWithError("the song does not load");
    }
    std::vector<int16_t> block(2 * 16384);
    for (auto _ : state) RenderThreeMinutes(player, block);
    state.counters["x_realtime"] = benchmark::Counter(
        180.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Seek(benchmark::State& state, bool demo, bool oversampled) {
    plinkbox::Player player;
    if (!Prepare(player, demo, oversampled)) return state.SkipWithError("the song does not load");
    const double render = RenderSeconds(demo, oversampled);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        player.seek_ms(kThreeMinutesMs);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(player.position_ms());
    }
    state.counters["of_render"] = best / render;
}

void BM_RenderThreeMinutesComposed_Oversampled(benchmark::State& s) {
    Render(s, false, true);
}
void BM_RenderThreeMinutesComposed_Direct(benchmark::State& s) {
    Render(s, false, false);
}
void BM_RenderThreeMinutesComposed_DirectSeparation50(benchmark::State& s) {
    Render(s, false, false, 50);
}
void BM_SeekThreeMinutesComposed_Oversampled(benchmark::State& s) {
    Seek(s, false, true);
}
void BM_SeekThreeMinutesComposed_Direct(benchmark::State& s) {
    Seek(s, false, false);
}
void BM_RenderThreeMinutesDemo_Oversampled(benchmark::State& s) {
    Render(s, true, true);
}
void BM_RenderThreeMinutesDemo_Direct(benchmark::State& s) {
    Render(s, true, false);
}
void BM_SeekThreeMinutesDemo_Oversampled(benchmark::State& s) {
    Seek(s, true, true);
}
void BM_SeekThreeMinutesDemo_Direct(benchmark::State& s) {
    Seek(s, true, false);
}

BENCHMARK(BM_RenderThreeMinutesComposed_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderThreeMinutesComposed_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderThreeMinutesComposed_DirectSeparation50)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_SeekThreeMinutesComposed_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SeekThreeMinutesComposed_Direct)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_RenderThreeMinutesDemo_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderThreeMinutesDemo_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SeekThreeMinutesDemo_Oversampled)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SeekThreeMinutesDemo_Direct)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
