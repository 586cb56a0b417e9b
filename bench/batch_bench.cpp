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

}  // namespace
