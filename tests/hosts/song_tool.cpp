// Test support for the real-host tests (tests/hosts/run_host.py):
//
//   song_tool write ARCHIVE
//       writes the host song (host_song.h).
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
#include "tests/hosts/host_song.h"

using namespace plinkbox;

namespace {

int Write(const char* path) {
    const std::vector<uint8_t> archive = testing::HostSongArchive();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    return out ? 0 : 1;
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
        engine.Chip.OutBuffer = engine.Buffer1.get();
        engine.FillBuffer(engine);
        if (engine.Chip.OutPos == 0) break;
        pcm.insert(pcm.end(), engine.Buffer1.get(), engine.Buffer1.get() + engine.Chip.OutPos);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);  // the song loops: never short
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return Write(argv[2]);
    if (command == "render" && argc == 8) {
        return Render(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                      std::atol(argv[6]), argv[7]);
    }
    std::fprintf(stderr, "usage: song_tool write ARCHIVE | render ARCHIVE SETTING PRESET VOLUME BYTES OUT\n");
    return 2;
}
