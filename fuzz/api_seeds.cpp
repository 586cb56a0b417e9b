// Writes the API-sequence fuzzer's seeds into the folder given: scripts (fuzz/api_ops.h) that go
// through every call with songs loaded, so that the fuzzer starts from sequences that reach the
// renderers, seeks and settings rather than from refusals. One per composed song (load,
// render, seek, every setting, the loop, queries), the exported functions playing each song,
// the input's own bytes and edited songs, and C++ players moved between slots.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/api_ops.h"
#include "fuzz/api_songs.h"

using namespace plinkbox::fuzz;

namespace {

class Writer {
  public:
    Writer& Call(Op op) { return Byte(static_cast<uint8_t>(op)); }
    Writer& Byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    Writer& U16(uint16_t v) {
        return Byte(static_cast<uint8_t>(v)).Byte(static_cast<uint8_t>(v >> 8));
    }
    Writer& U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
    }
    Writer& Bytes(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// Indices into the fuzzer's tables of values.
constexpr uint8_t kRate22050 = 2, kRate8000 = 0, kRate96000 = 5;
constexpr uint8_t kPairs441 = 8, kPairs1000 = 10, kPairs16321 = 18, kPairs7 = 4;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int n = 0;
    auto write = [&](const Writer& w) {
        std::ofstream out(dir + "/api-seed" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(w.bytes.data()),
                  static_cast<std::streamsize>(w.bytes.size()));
    };
    const std::vector<ApiSong>& songs = ApiSongs();

    for (uint8_t k = 0; k < songs.size(); ++k) {
        const uint8_t slot = k % 4;
        const uint8_t kind = k % 2 ? kSlotCpp : 0;
        Writer w;
        w.Call(Op::kCreate).Byte(slot | kind);
        w.Call(Op::kLoadSong).Byte(slot | (k % 3 == 0 ? kSlotVariant : 0)).Byte(k);
        w.Call(Op::kRender).Byte(slot).Byte(kPairs441);
        w.Call(Op::kSeek).Byte(slot | kSlotVariant).Byte(0).U32(97u * k + 5);
        w.Call(Op::kRender).Byte(slot).Byte(kPairs1000);
        w.Call(Op::kSetRate).Byte(slot | kSlotVariant).Byte(kRate22050);
        w.Call(Op::kRender).Byte(slot).Byte(kTableEnd).U16(333);
        w.Call(Op::kSetStereo).Byte(slot).Byte(3);
        w.Call(Op::kSetVolume).Byte(slot).Byte(3);  // 128
        w.Call(Op::kSetMute).Byte(slot).Byte(5);
        w.Call(Op::kSetSeparation).Byte(slot).Byte(2);
        w.Call(Op::kSetClock).Byte(slot | kSlotVariant).Byte(3);  // 1773400 Hz
        w.Call(Op::kRender).Byte(slot).Byte(kPairs441);
        w.Call(Op::kSetFrameRate).Byte(slot).Byte(5);  // 60 Hz
        w.Call(Op::kSetQuality).Byte(slot).Byte(0);
        w.Call(Op::kRender).Byte(slot).Byte(kPairs441);
        w.Call(Op::kSetLoop).Byte(slot).Byte(1);
        w.Call(Op::kRender).Byte(slot).Byte(kPairs16321);
        w.Call(Op::kQuery).Byte(slot);
        for (uint8_t key = 0; key < 7; ++key) w.Call(Op::kMeta).Byte(slot).Byte(key);
        w.Call(Op::kRegisters).Byte(slot);
        w.Call(Op::kSetLoop).Byte(slot).Byte(0);
        w.Call(Op::kSeek).Byte(slot).Byte(4).U32(k);
        w.Call(Op::kRender).Byte(slot).Byte(kPairs7);
        w.Call(Op::kSetRate).Byte(slot).Byte(k % 2 ? kRate8000 : kRate96000);
        w.Call(Op::kSeek).Byte(slot | kSlotVariant).Byte(0).U32(k * 31u);
        w.Call(Op::kRender).Byte(slot).Byte(kPairs1000);
        w.Call(Op::kDestroy).Byte(slot);
        write(w);
    }

    // The exported functions: each song played, placement and volume, refusals, stop and free.
    Writer ym;
    ym.Call(Op::kModeYm).Byte(3).Call(Op::kInitYm).Byte(3);
    for (uint8_t k = 0; k < songs.size(); ++k) {
        ym.Call(Op::kPlayYm).Byte(k).Call(Op::kModeYm).Byte(k).Call(Op::kVolumeYm).Byte(8);
        if (k % 3 == 2) ym.Call(Op::kStopYm).Call(Op::kInitYm).Byte(k);
    }
    ym.Call(Op::kVolumeYm).Byte(kTableEnd).Bytes({'x', '-', '0', 'x', '1', 'f', 0});
    ym.Call(Op::kPlayYm)
        .Byte(static_cast<uint8_t>(songs.size() + 5))
        .U16(static_cast<uint16_t>(songs[0].bytes.size()));
    ym.Bytes(songs[0].bytes);
    ym.Call(Op::kErrorYm).Call(Op::kFreeYm).Call(Op::kFreeYm).Call(Op::kStopYm).Call(Op::kErrorYm);
    write(ym);

    // Songs from the input: each song's bytes as they are, and with a few bytes changed.
    for (uint8_t k = 0; k < songs.size(); ++k) {
        Writer w;
        w.Call(Op::kCreate).Byte(k % 2 ? kSlotCpp : 0);
        w.Call(Op::kLoadBytes)
            .Byte(k % 2 ? kSlotIgnoreCrc : 0)
            .U16(static_cast<uint16_t>(songs[k].bytes.size()));
        w.Bytes(songs[k].bytes);
        w.Call(Op::kRender).Byte(0).Byte(kPairs1000);
        w.Call(Op::kLoadEdited).Byte(k % 2 ? kSlotVariant : 0).Byte(k).Byte(2);
        w.U16(static_cast<uint16_t>(songs[k].bytes.size() / 2)).Byte(0x55).U16(40).Byte(0);
        w.Call(Op::kRender).Byte(0).Byte(kPairs1000);
        w.Call(Op::kLoadBad).Byte(0).Byte(k);
        w.Call(Op::kRender).Byte(0).Byte(kPairs441);
        write(w);
    }

    // C++ players moved: assigned to a live player, constructed in an empty slot and in a C
    // player's, the one moved from assigned to again and destroyed.
    Writer moves;
    moves.Call(Op::kCreate).Byte(0 | kSlotCpp).Call(Op::kLoadSong).Byte(0).Byte(4);
    moves.Call(Op::kCreate).Byte(1 | kSlotCpp).Call(Op::kCreate).Byte(2);
    moves.Call(Op::kRender).Byte(0).Byte(kPairs441);
    moves.Call(Op::kMove).Byte(0).Byte(1).Call(Op::kRender).Byte(1).Byte(kPairs441);
    moves.Call(Op::kMove).Byte(1 | kSlotVariant).Byte(2).Call(Op::kRender).Byte(2).Byte(kPairs441);
    moves.Call(Op::kMove).Byte(2).Byte(0).Call(Op::kDestroy).Byte(1).Call(Op::kNullPlayer);
    moves.Call(Op::kRender).Byte(0).Byte(kPairs1000);
    write(moves);

    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}
