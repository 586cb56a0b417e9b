// Writes the fuzzer's seed corpus into the folder given: small songs of every version and
// layout, packed by our packer (level 0) and re-wrapped with a level-2 header, so the fuzzer
// starts from archives that load and play.
#include <cstdio>
#include <fstream>
#include <string>

#include "loader/byte_order.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same member behind a level-2 header (whole header size in bytes 0-1, no extended data).
std::vector<uint8_t> AsLevel2(const std::vector<uint8_t>& level0) {
    const size_t dataAt = size_t{level0[0]} + 2;
    std::vector<uint8_t> a(level0.begin(), level0.begin() + 21);
    StoreLe16(a.data(), 26);
    a[20] = 2;
    a.push_back(level0[dataAt - 2]);  // CRC-16
    a.push_back(level0[dataAt - 1]);
    a.push_back('U');                 // OS id
    a.push_back(0);                   // no extended header
    a.push_back(0);
    a.insert(a.end(), level0.begin() + static_cast<long>(dataAt), level0.end());
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int n = 0;
    auto emit = [&](const YmSongFile& song) {
        const std::vector<uint8_t> archive = PackLhaArchive(BuildYmFile(song), "song.ym");
        Write(dir + "/seed" + std::to_string(n++) + ".lzh", archive);
        Write(dir + "/seed" + std::to_string(n++) + ".lzh", AsLevel2(archive));
    };
    for (YmVersion v : {YmVersion::Ym2, YmVersion::Ym3, YmVersion::Ym3b, YmVersion::Ym5,
                        YmVersion::Ym6}) {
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
    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}
