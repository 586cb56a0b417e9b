// One song through the command's render path (`plinkbox render SONG -o /dev/null --exact`: load,
// plan, the stream, the WAV writer, the output file) beside the same pairs from Player::render
// alone, for the dense song and the demo: the command should add no more than 5 %.
//
// Batch rendering as `plinkbox render SONGS... -o DIR/ -j N` does it: the test songs (a YM3,
// YM5 and YM6 song of a minute each, twice over, and the demo song), each rendered once through
// to a WAV file by its own player, with one job and with two. "songs_per_s" is the throughput;
// with two cores free, -j 2 should come near twice -j 1.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "plinkbox/player.hpp"
#include "tests/support/test_songs.h"

namespace {

namespace fs = std::filesystem;
using namespace plinkbox;

struct Batch {
    std::string dir;
    std::vector<std::string> songs;
    cli::PlaybackSettings settings;
};

const Batch& TestSongs() {
    static const Batch batch = [] {
        Batch b;
        b.dir = (fs::temp_directory_path() / "plinkbox_batch_bench").string() + "/";
        fs::remove_all(b.dir);
        fs::create_directories(b.dir + "out");
        const YmVersion versions[] = {YmVersion::Ym3, YmVersion::Ym5, YmVersion::Ym6};
        for (uint32_t i = 0; i < 6; ++i) {
            const std::string path = b.dir + "song" + std::to_string(i) + ".lzh";
            const std::vector<uint8_t> archive = PackLhaArchive(
                BuildYmFile(testing::ComposedSong(versions[i % 3], 60 * 50, i + 1)), "song.ym");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(archive.data()),
                       static_cast<std::streamsize>(archive.size()));
            b.songs.push_back(path);
        }
        b.songs.push_back(PLINKBOX_DEMO_SONG);
        return b;
    }();
    return batch;
}

void RenderAll(benchmark::State& state) {
    const Batch& batch = TestSongs();
    std::vector<cli::RenderRequest> requests;
    for (size_t i = 0; i < batch.songs.size(); ++i) {
        requests.push_back({batch.songs[i], batch.dir + "out/" + std::to_string(i) + ".wav",
                            cli::AudioFormat::Wav, true, &batch.settings, batch.songs});
    }
    const int jobs = static_cast<int>(state.range(0));
    std::vector<cli::JobProgress> slots(static_cast<size_t>(jobs));
    for (auto _ : state) {
        const cli::BatchSummary summary = cli::RenderBatch(requests, jobs, slots);
        if (summary.rendered != static_cast<int>(requests.size()))
            return state.SkipWithError("a song failed");
    }
    state.counters["songs_per_s"] = benchmark::Counter(
        static_cast<double>(requests.size() * state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(RenderAll)
    ->Name("BM_BatchRenderTestSongs/jobs")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The dense song (three short tones, noise on two voices, a walking envelope) and the demo, as
// files, rendered exactly and whole: the command plays the song looping and cuts at its duration.
const std::vector<std::string>& PathSongs() {
    static const std::vector<std::string> songs = [] {
        const std::string path =
            (fs::temp_directory_path() / "plinkbox_path_bench_dense.lzh").string();
        const std::vector<uint8_t> archive =
            PackLhaArchive(BuildYmFile(testing::DenseSong(60 * 50)), "dense.ym");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
        return std::vector<std::string>{path, PLINKBOX_DEMO_SONG};
    }();
    return songs;
}

void CommandPath(benchmark::State& state) {
    const std::string& song = PathSongs()[static_cast<size_t>(state.range(0))];
    cli::PlaybackSettings settings;
    settings.exact = true;
    const cli::RenderRequest request{song, "/dev/null", cli::AudioFormat::Wav,
                                     true, &settings,   {song}};
    cli::JobProgress progress;
    uint64_t pairs = 0;
    for (auto _ : state) {
        const cli::RenderResult result = cli::RenderSong(request, progress);
        if (!result.ok) return state.SkipWithError(result.error.c_str());
        pairs += result.pairs;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(pairs) / 44100.0, benchmark::Counter::kIsRate);
}

void PlayerAlone(benchmark::State& state) {
    const std::string& song = PathSongs()[static_cast<size_t>(state.range(0))];
    Player player;
    if (player.load_file(song.c_str()) != Player::kOk) return state.SkipWithError("no song");
    player.set_loop(true);
    const auto total = static_cast<uint64_t>(player.duration_ms()) * 441 / 10;
    std::vector<int16_t> block(2 * 8192);
    uint64_t pairs = 0;
    for (auto _ : state) {
        player.seek_ms(0);
        for (uint64_t done = 0; done < total;) {
            const size_t n = player.render(
                block.data(), static_cast<size_t>(std::min<uint64_t>(8192, total - done)));
            if (n == 0) break;
            done += n;
        }
        pairs += total;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(pairs) / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK(CommandPath)
    ->Name("BM_CommandRenderToDevNull/song")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(PlayerAlone)
    ->Name("BM_PlayerRenderAlone/song")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
