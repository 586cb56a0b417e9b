// Test support for the real-host tests (tests/hosts/run_host.py):
//
//   song_tool write ARCHIVE
//       writes the host song (host_song.h).
//   song_tool write-effect-songs DIR
//       writes the songs whose effect clocks the FPU jobs render (run_host.py --jobs) into DIR:
//       ym5-fx.lzh and ym6-fx.lzh, whose effects never rest (as the render locks have them), and
//       extreme-ym5.lzh and extreme-ym6.lzh, whose timers run at the extremes (test_songs.h).
//   song_tool render ARCHIVE SETTING PRESET VOLUME BYTES OUT
//       renders the song offline, as the library would play it after init_ym(SETTING),
//       SetStereoMode(PRESET) and SetVolume(VOLUME) (-1: not called), and writes the first
//       BYTES bytes of PCM to OUT. Offline means no device: an engine with loop on, Rewind,
//       then FillBuffer again and again into a buffer.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/hosts/host_song.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;

namespace {

int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

int Write(const char* path) {
    return WriteFile(path, testing::HostSongArchive());
}

int WriteEffectSongs(const std::string& dir) {
    int failed = 0;
    for (const YmVersion version : {YmVersion::Ym5, YmVersion::Ym6}) {
        const std::string v = version == YmVersion::Ym5 ? "ym5" : "ym6";
        failed |= WriteFile(
            dir + "/" + v + "-fx.lzh",
            PackLhaArchive(BuildYmFile(testing::EffectsSong(version, 400, 3)), v + "-fx.ym"));
        failed |= WriteFile(dir + "/extreme-" + v + ".lzh",
                            PackLhaArchive(BuildYmFile(testing::ExtremeTimersSong(version, 48)),
                                           "extreme-" + v + ".ym"));
    }
    return failed;
}

int Render(const char* archive, int setting, int preset, int volume, long bytes, const char* path) {
    CYmEngine engine;
    testing::ApplySetting(engine, setting);
    if (preset >= 0) engine.SetStereoMode(static_cast<uint8_t>(preset));
    if (volume >= 0) engine.SetVolume(static_cast<uint8_t>(volume));
    engine.SetLoop(1);
    if (!engine.LoadFile(archive)) {
        std::fprintf(stderr, "song_tool: %s does not load\n", archive);
        return 1;
    }
    engine.Rewind();
    std::vector<int16_t> pcm;
    while (static_cast<long>(pcm.size() * 2) < bytes) {
        const uint32_t values = engine.FillBuffer(engine.Buffer1.get());
        if (values == 0) break;
        pcm.insert(pcm.end(), engine.Buffer1.get(), engine.Buffer1.get() + values);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);  // the song loops: never short
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return Write(argv[2]);
    if (command == "write-effect-songs" && argc == 3) return WriteEffectSongs(argv[2]);
    if (command == "render" && argc == 8) {
        return Render(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                      std::atol(argv[6]), argv[7]);
    }
    std::fprintf(stderr,
                 "usage: song_tool write ARCHIVE | write-effect-songs DIR | render ARCHIVE SETTING "
                 "PRESET VOLUME BYTES OUT\n");
    return 2;
}
