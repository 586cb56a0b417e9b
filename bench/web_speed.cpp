// The native side of the web player's speed benchmark (bench/web_bench.mjs), which renders the
// same songs in headless Chromium through the WebAssembly build and prints the ratio:
//
//   plinkbox_web_speed write DIR
//       writes the YM3 melody of the song benchmarks (ym3.lzh, a minute long) into DIR.
//   plinkbox_web_speed time SONG SECONDS OVERSAMPLED
//       renders SECONDS of SONG (44100 Hz, looping) through the C player API twice, as the
//       package's Plinkbox class does: streaming (4096 pairs a call into one small buffer, as an
//       audio callback does) and whole (4096 pairs a call into one new buffer for all of it, its
//       allocation included, as renderAll does); prints the two wall times in milliseconds and
//       an FNV-1a hash of the whole render's values (the two sides must agree).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "plinkbox/plinkbox_player.h"
#include "tests/support/test_songs.h"

namespace {

constexpr int kRate = 44100;
constexpr size_t kChunkPairs = 4096;

int Write(const std::string& dir) {
    const std::vector<uint8_t> archive =
        plinkbox::PackLhaArchive(plinkbox::BuildYmFile(plinkbox::testing::ComposedSong(
                                     plinkbox::YmVersion::Ym3, 50 * 60, 5)),
                                 "ym3.ym");
    const std::string path = dir + "/ym3.lzh";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(archive.data(), 1, archive.size(), out) != archive.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "plinkbox_web_speed: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int Time(const char* song, double seconds, bool oversampled) {
    plinkbox_player* player = plinkbox_create();
    const auto start = [&] {
        return plinkbox_set_quality(player, oversampled ? 1 : 0) == PLINKBOX_OK &&
               plinkbox_set_loop(player, 1) == PLINKBOX_OK &&
               plinkbox_load_file(player, song) == PLINKBOX_OK;
    };
    if (player == nullptr || !start()) {
        std::fprintf(stderr, "plinkbox_web_speed: %s\n",
                     player ? plinkbox_error(player) : "out of memory");
        plinkbox_destroy(player);
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::duration<double, std::milli>;
    const auto wanted = static_cast<size_t>(seconds * kRate);
    // Streaming.
    std::vector<short> block(2 * kChunkPairs);
    auto began = Clock::now();
    for (size_t done = 0; done < wanted;) {
        const size_t pairs =
            plinkbox_render(player, block.data(), std::min(kChunkPairs, wanted - done));
        if (pairs == 0) break;
        done += pairs;
    }
    const Ms streaming = Clock::now() - began;
    // Whole, from the start again.
    if (!start()) {
        plinkbox_destroy(player);
        return 1;
    }
    began = Clock::now();
    std::vector<short> pcm(2 * wanted);
    size_t done = 0;
    while (done < wanted) {
        const size_t pairs =
            plinkbox_render(player, pcm.data() + 2 * done, std::min(kChunkPairs, wanted - done));
        if (pairs == 0) break;
        done += pairs;
    }
    const Ms whole = Clock::now() - began;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < 2 * done; ++i) hash = (hash ^ static_cast<uint16_t>(pcm[i])) * 16777619u;
    std::printf("%.3f %.3f %u\n", streaming.count(), whole.count(), hash);
    plinkbox_destroy(player);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return Write(argv[2]);
    if (command == "time" && argc == 5)
        return Time(argv[2], std::atof(argv[3]), std::atoi(argv[4]) != 0);
    std::fprintf(stderr, "usage: plinkbox_web_speed write DIR | time SONG SECONDS OVERSAMPLED\n");
    return 2;
}
