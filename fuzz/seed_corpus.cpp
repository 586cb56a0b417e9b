// Writes the fuzzer's seed corpus into the folder given: songs that load, in every form the
// loaders read, so the fuzzer starts from inputs that go all the way through. Small songs of
// every version and layout, raw and packed (-lh5- with header levels 0, 1 and 2, -lh0-, -lh6-,
// -lh7-); streams of several blocks; a 30-byte archive that unpacks to 8 MiB; and the damaged
// kinds the strict loader refuses (cut short, CRC flipped, an overlong extended-header chain).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "loader/bit_writer.h"
#include "loader/byte_order.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/lh5_streams.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;

namespace {

// A "YM3!" song of `frames` frames whose register bytes are half noise, half repeats: it packs
// into more than one block of 16384 symbols.
std::vector<uint8_t> BusySong(uint32_t frames) {
    std::vector<uint8_t> ym = {'Y', 'M', '3', '!'};
    uint32_t x = 12345;
    for (uint32_t i = 0; i < 14 * frames; ++i) {
        x = x * 1103515245 + 12345;
        ym.push_back(i > 64 && (x >> 30) == 0 ? ym[ym.size() - 1 - (x >> 16) % 64]
                                              : static_cast<uint8_t>(x >> 20));
    }
    return ym;
}

// "YM3!" then silence, 8 MiB of it (twice what the harness unpacks more than once), from 30
// bytes: a block of 32767 copies of a 256-byte match.
std::vector<uint8_t> SilenceOf8MiB() {
    BitWriter bits;
    testing::FixedCodeStream start;
    for (char c : std::string("YM3!")) start.Literal(static_cast<uint8_t>(c));
    for (int i = 0; i < 252; ++i) start.Literal(0);
    start.Write(bits);
    bits.Put(16, 32767);
    bits.Put(5, 0);
    bits.Put(5, 0);
    bits.Put(9, 0);
    bits.Put(9, 509);  // the only symbol: a match of 256
    bits.Put(4, 0);
    bits.Put(4, 0);  // the only distance: 1 back
    std::vector<uint8_t> song(8u << 20, 0);
    std::copy_n("YM3!", 4, song.begin());
    return testing::Level0Archive(bits.Bytes(), 8u << 20, "silence.ym", -1, "-lh5-",
                                  LhaCrc16(song));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int n = 0;
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir + "/seed" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    auto emit = [&](const YmSongFile& song) {
        const std::vector<uint8_t> ym = BuildYmFile(song);
        const std::vector<uint8_t> archive = PackLhaArchive(ym, "song.ym");
        write(ym);
        write(archive);
        write(testing::Rewrapped(archive, 1, {{0x50, 0xA4, 0x81}, {0x54, 0, 0, 0, 0}}));
        write(testing::Rewrapped(archive, 2, {{0x50, 0xA4, 0x81}}));
    };
    for (YmVersion v :
         {YmVersion::Ym2, YmVersion::Ym3, YmVersion::Ym3b, YmVersion::Ym5, YmVersion::Ym6}) {
        emit(testing::ComposedSong(v, 40, n + 1));
    }
    for (YmVersion v : {YmVersion::Ym5, YmVersion::Ym6}) {
        YmSongFile song = testing::ComposedSong(v, 30, 7);
        song.interleaved = false;
        song.signedDrums = true;
        song.extraData = {1, 2, 3};
        emit(song);
        song.drums4Bit = true;
        song.drums = {{1, 5, 9, 15}, {0, 15}};
        emit(song);
    }

    const std::vector<uint8_t> small = BuildYmFile(testing::ComposedSong(YmVersion::Ym6, 60, 3));
    const std::vector<uint8_t> busy = BusySong(1700);
    for (LhaMethod method : {LhaMethod::Lh0, LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lh7}) {
        write(PackLhaArchive(small, "small.ym", kDefaultLhaTime, method));
        write(PackLhaArchive(busy, "busy.ym", kDefaultLhaTime, method));  // two blocks or more
    }
    write(SilenceOf8MiB());

    // Damaged: cut short, CRC flipped, a chain one link longer than the reader takes.
    const std::vector<uint8_t> archive = PackLhaArchive(small, "small.ym");
    write(std::vector<uint8_t>(archive.begin(),
                               archive.begin() + static_cast<long>(archive.size() / 2)));
    std::vector<uint8_t> flipped = archive;
    flipped[size_t{archive[0]} + 1] ^= 0xFF;
    write(flipped);
    write(testing::Rewrapped(
        archive, 1, std::vector<std::vector<uint8_t>>(kMaxLhaExtendedHeaders + 1, {0x3F})));
    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}
