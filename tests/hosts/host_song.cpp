#include "tests/hosts/host_song.h"

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"

namespace plinkbox::testing {

std::vector<uint8_t> HostSongArchive() {
    YmSongFile song;
    song.version = YmVersion::Ym6;
    song.title = "Host check";
    song.author = "Plinkbox tests";
    for (int i = 0; i < 150; ++i) {
        YmSongFile::Frame f{};
        const int step = i % 24;
        f[0] = static_cast<uint8_t>(60 + 7 * step);  // A: a rising figure
        f[1] = i >= 100 ? 0x10 : 0x00;               // SID voice on A in the last third
        f[2] = static_cast<uint8_t>(0xE0 - 3 * (i % 16));
        f[3] = 0x01;  // B: a falling figure
        f[4] = 0x90;
        f[5] = 0x00;      // C: a steady tone
        f[6] = 0x20;      // effect timer predivisor 4 (noise is off)
        f[7] = 0b111000;  // tones on, noise off on every voice
        f[8] = 0x0F;
        f[9] = static_cast<uint8_t>(8 + i % 8);
        f[10] = 0x10;  // C follows the envelope
        f[11] = 0x40;
        f[12] = 0x00;
        f[13] = i % 32 == 0 ? 0x0A : 0xFF;  // a triangle, restarted every 32 frames
        f[14] = 0x30;
        f[15] = 90;
        song.frames.push_back(f);
    }
    song.loopFrame = 24;
    return PackLhaArchive(BuildYmFile(song), "host.ym");
}

std::vector<uint8_t> SteadySongArchive() {
    YmSongFile song;
    song.version = YmVersion::Ym3;
    for (int i = 0; i < 50; ++i) {
        YmSongFile::Frame f{};
        f[0] = 0x50;
        f[2] = 0x80;
        f[4] = 0xC0;
        f[7] = 0b111000;
        f[8] = 0x0C;
        f[9] = 0x0A;
        f[10] = 0x08;
        f[13] = 0xFF;
        song.frames.push_back(f);
    }
    return PackLhaArchive(BuildYmFile(song), "steady.ym");
}

void ApplySetting(CYmEngine& engine, int setting) {
    switch (setting) {
        case 0:
        case 1:
        case 2:
            engine.SetSampleRate(static_cast<uint8_t>(setting));
            engine.SetQuality(0);
            break;
        case 3:
            engine.SetSampleRate(2);
            engine.SetQuality(1);
            break;
        default:
            break;
    }
}

}  // namespace plinkbox::testing
