// The songs the GStreamer plugin's test (tests/gst/gst_test.py) plays, composed in code:
//
//   gst_songs DIR
//
// writes into DIR
//   ym2.ym ym3.ym ym3b.ym ym5.ym ym6.ym      a composed song of each version, raw (5 s; looping
//                                           from frame 62 where the version has a loop frame)
//   ym2.lzh ... ym6.lzh                     the same songs packed -lh5-
//   long.lzh                                20 s of YM6 whose effects never rest, looping from
//                                           10 s (for seeking and passes)
//   spectrum.lzh                            7 s of YM6 with effects recorded on a ZX Spectrum
//                                           at 60 Hz (1773400 Hz), looping from frame 151
//   damaged.lzh                             ym6.lzh with bytes of its packed stream flipped
//   cut.lzh                                 ym6.lzh cut in the middle of its packed stream
//   hostile.ym                              a YM6 header that promises 2^31 frames and a
//                                           digidrum larger than the file
//   notes.lzh                               an -lh5- archive holding notes.txt, not a song
// YM5/YM6 songs carry texts; ym6's author has a Latin-1 letter (e with acute, 0xE9).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/test_songs.h"

namespace {

using plinkbox::YmVersion;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "gst_songs: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// The YM5!/YM6! header's frame count and first digidrum's size (big-endian) set to `frames` and
// `drumSize`: a file that promises far more than it holds.
std::vector<uint8_t> Hostile() {
    plinkbox::YmSongFile song = plinkbox::testing::ComposedSong(YmVersion::Ym6, 50, 9);
    song.drums = {std::vector<uint8_t>(16, 0x80)};
    std::vector<uint8_t> ym = plinkbox::BuildYmFile(song);
    const auto be32 = [&ym](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) ym[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    be32(12, 0x80000000u);  // frames
    be32(34, 0x7FFFFFF0u);  // the first digidrum's size (after the 34-byte header, no extra data)
    ym.resize(ym.size() / 2);
    return ym;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gst_songs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const auto& v : plinkbox::testing::EveryVersionSongs(250, 11, "Ren\xe9 Plinkbox")) {
        const std::vector<uint8_t> ym = plinkbox::BuildYmFile(v.song);
        std::vector<uint8_t> archive = plinkbox::PackLhaArchive(ym, std::string(v.name) + ".ym");
        if (!WriteFile(dir + "/" + v.name + ".ym", ym) ||
            !WriteFile(dir + "/" + v.name + ".lzh", archive))
            return 1;
        if (v.version == YmVersion::Ym6) {
            // The packed stream starts after the level-0 header (its size byte + 2).
            const size_t packed = archive[0] + 2u;
            std::vector<uint8_t> cut(
                archive.begin(),
                archive.begin() + static_cast<std::ptrdiff_t>((packed + archive.size()) / 2));
            plinkbox::testing::DamagePackedStream(archive);
            if (!WriteFile(dir + "/damaged.lzh", archive) || !WriteFile(dir + "/cut.lzh", cut))
                return 1;
        }
    }
    plinkbox::YmSongFile long_song = plinkbox::testing::EffectsSong(YmVersion::Ym6, 1000, 5);
    long_song.loopFrame = 500;
    long_song.title = "Twenty seconds";
    long_song.author = "Plinkbox tests";
    if (!WriteFile(dir + "/long.lzh",
                   plinkbox::PackLhaArchive(plinkbox::BuildYmFile(long_song), "long.ym")))
        return 1;
    plinkbox::YmSongFile spectrum = plinkbox::testing::EffectsSong(YmVersion::Ym6, 421, 6);
    spectrum.masterClock = 1773400;
    spectrum.playerRate = 60;
    spectrum.loopFrame = 151;
    if (!WriteFile(dir + "/spectrum.lzh",
                   plinkbox::PackLhaArchive(plinkbox::BuildYmFile(spectrum), "spectrum.ym")))
        return 1;
    if (!WriteFile(dir + "/hostile.ym", Hostile())) return 1;
    const std::string text = "These are the notes for the next song, not a song.\n";
    return WriteFile(dir + "/notes.lzh",
                     plinkbox::PackLhaArchive(std::vector<uint8_t>(text.begin(), text.end()),
                                              "notes.txt"))
               ? 0
               : 1;
}
