// The native side of the web player's test (tests/web/browser_test.mjs):
//
//   web_songs write DIR
//       writes the songs the test plays: a composed song of every YM version packed as LHA
//       (ym2.lzh ... ym6.lzh, titled for YM5/YM6), the YM6 one also unpacked (ym6.ym) and as
//       recorded on a ZX Spectrum at 60 Hz (spectrum.lzh: 1773400 Hz), a song
//       whose texts hold control characters and markup (texts.lzh), a song whose voice A rises
//       on a slow envelope for 8.4 s (envelope.lzh), and two files that are not songs: an
//       archive whose packed bytes were damaged (damaged.lzh) and a text (notes.lzh).
//   web_songs render SONG OUT RATE OVERSAMPLED STEREO VOLUME LOOP PAIRS [SEPARATION]
//       renders SONG through the player C API, as the page's engine does (create, sample rate,
//       quality, loop, stereo, volume, separation, load, render), and writes the PCM (16-bit
//       little-endian, L,R interleaved) to OUT: PAIRS pairs, or with PAIRS = -1 everything until
//       the song ends. STEREO, VOLUME or SEPARATION -1 (or left out) leaves the default.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "plinkbox/plinkbox_player.h"
#include "tests/support/test_songs.h"

namespace {

using plinkbox::YmSongFile;
using plinkbox::YmVersion;

// About 2.4 seconds each: the test's looped renders run past the end and through the loop.
constexpr uint32_t kFrames = 120;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "web_songs: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

int Write(const std::string& dir) {
    for (const auto& v : plinkbox::testing::EveryVersionSongs(kFrames, 1)) {
        const YmSongFile& song = v.song;
        const std::vector<uint8_t> ym = plinkbox::BuildYmFile(song);
        const std::string member = std::string(v.name) + ".ym";
        std::vector<uint8_t> archive = plinkbox::PackLhaArchive(ym, member);
        if (!WriteFile(dir + "/" + v.name + ".lzh", archive)) return 1;
        if (v.version == YmVersion::Ym6) {
            if (!WriteFile(dir + "/ym6.ym", ym)) return 1;
            // The same song as recorded on a ZX Spectrum at 60 Hz.
            YmSongFile spectrum = song;
            spectrum.masterClock = 1773400;
            spectrum.playerRate = 60;
            if (!WriteFile(
                    dir + "/spectrum.lzh",
                    plinkbox::PackLhaArchive(plinkbox::BuildYmFile(spectrum), "spectrum.ym"))) {
                return 1;
            }
            plinkbox::testing::DamagePackedStream(archive);
            if (!WriteFile(dir + "/damaged.lzh", archive)) return 1;
        }
    }
    YmSongFile texts = plinkbox::testing::ComposedSong(YmVersion::Ym6, kFrames, 7);
    texts.title = "Bell\x07 <b>bold</b> \x1b[2J";
    texts.author =
        "C1\x9b"
        "2J & <i>co</i> Ren\xe9";  // Latin-1, as the \x9b makes it no UTF-8
    texts.comment = "two\nlines\x7f";
    if (!WriteFile(dir + "/texts.lzh",
                   plinkbox::PackLhaArchive(plinkbox::BuildYmFile(texts), "texts.ym")))
        return 1;

    // Voice A: a tone on envelope shape 13 (rise once, hold) of period 65535, whose 32 steps take
    // 32 * 65535 ticks = 8.4 s; B and C quiet.
    YmSongFile envelope;
    envelope.version = YmVersion::Ym3;
    YmSongFile::Frame frame{};
    frame[0] = 0xFE;  // tone period 254: about 492 Hz
    frame[7] = 0x3E;  // tone A only
    frame[8] = 0x10;  // A on the envelope
    frame[11] = frame[12] = 0xFF;
    frame[13] = 0xFF;  // no shape write
    envelope.frames.assign(600, frame);
    envelope.frames[0][13] = 13;
    if (!WriteFile(dir + "/envelope.lzh",
                   plinkbox::PackLhaArchive(plinkbox::BuildYmFile(envelope), "envelope.ym"))) {
        return 1;
    }
    const std::string text = "These are the notes for the next song, not a song.\n";
    return WriteFile(dir + "/notes.lzh", std::vector<uint8_t>(text.begin(), text.end())) ? 0 : 1;
}

int Render(const char* song, const char* out_path, int rate, int oversampled, int stereo,
           int volume, int loop, long long pairs, int separation) {
    plinkbox_player* player = plinkbox_create();
    if (player == nullptr) return 1;
    int result = plinkbox_set_sample_rate(player, rate);
    if (result == 0) result = plinkbox_set_quality(player, oversampled);
    if (result == 0) result = plinkbox_set_loop(player, loop);
    if (result == 0 && stereo >= 0) result = plinkbox_set_stereo(player, stereo);
    if (result == 0 && volume >= 0) result = plinkbox_set_volume(player, volume);
    if (result == 0 && separation >= 0) result = plinkbox_set_separation(player, separation);
    if (result == 0) result = plinkbox_load_file(player, song);
    if (result != 0) {
        std::fprintf(stderr, "web_songs: %s\n", plinkbox_error(player));
        plinkbox_destroy(player);
        return 1;
    }
    std::vector<short> pcm;
    std::vector<short> block(2 * 4096);
    while (pairs < 0 || static_cast<long long>(pcm.size() / 2) < pairs) {
        size_t want = 4096;
        if (pairs >= 0)
            want = static_cast<size_t>(
                std::min<long long>(4096, pairs - static_cast<long long>(pcm.size() / 2)));
        const size_t got = plinkbox_render(player, block.data(), want);
        if (got == 0) break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    plinkbox_destroy(player);
    std::vector<uint8_t> bytes;
    bytes.reserve(pcm.size() * 2);
    for (short s : pcm) {
        const auto u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return WriteFile(out_path, bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return Write(argv[2]);
    if (command == "render" && (argc == 10 || argc == 11)) {
        return Render(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                      std::atoi(argv[7]), std::atoi(argv[8]), std::atoll(argv[9]),
                      argc == 11 ? std::atoi(argv[10]) : -1);
    }
    std::fprintf(stderr,
                 "usage: web_songs write DIR\n"
                 "       web_songs render SONG OUT RATE OVERSAMPLED STEREO VOLUME LOOP PAIRS "
                 "[SEPARATION]\n");
    return 2;
}
