// libFuzzer target: an arbitrary file handed to the loader, as an LHA archive.
//
// Promises checked, beyond "no crash, no sanitizer report":
//   - the only exception is plinkbox::Error, and its message names the file;
//   - a refused load says why, leaves nothing loaded, no fill procedure and no song data, and a
//     damaged stream leaves no unpacked data;
//   - a loaded song keeps every frame, the loop frame and every digidrum inside the unpacked data,
//     and its digidrums hold chip levels 0..15 unless the song says they are 4-bit already;
//   - unpacking is repeatable, and what was unpacked survives a trip through our packer;
//   - a loaded song renders one output block within the block.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "chip/ym_chip.h"
#include "common/error.h"
#include "engine/ym_engine.h"
#include "loader/byte_order.h"
#include "loader/lha_packer.h"

using namespace plinkbox;

namespace {

const std::string kName = "fuzz.lzh";

#define PLINKBOX_CHECK(cond)                                                           \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "%s:%d: promise broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

bool StartsWithName(const std::string& message) { return message.rfind(kName + ": ", 0) == 0; }

void CheckRefused(const CYmEngine& e) {
    PLINKBOX_CHECK(e.Loaded == 0);
    PLINKBOX_CHECK(e.LoadResult.failure != LoadFailure::None);
    PLINKBOX_CHECK(StartsWithName(e.LoadResult.message));
    PLINKBOX_CHECK(e.FillBuffer == nullptr);
    PLINKBOX_CHECK(e.SongData == nullptr);
    PLINKBOX_CHECK(e.Drums.empty());
    if (e.LoadResult.failure == LoadFailure::DamagedStream) {
        PLINKBOX_CHECK(e.Decruncher.UnpackedData == nullptr);
        PLINKBOX_CHECK(e.Decruncher.UnpackedSize == 0);
    }
}

void CheckLoaded(CYmEngine& e, std::span<const uint8_t> archive) {
    PLINKBOX_CHECK(e.Loaded == 1);
    PLINKBOX_CHECK(e.LoadResult.failure == LoadFailure::None);
    const uint8_t* data = e.Decruncher.UnpackedData.get();
    const uint64_t size = static_cast<uint64_t>(e.Decruncher.UnpackedSize);
    PLINKBOX_CHECK(data != nullptr && e.SongData == data && e.SongSize == size && size >= 4);
    PLINKBOX_CHECK(e.SongType <= 3 && e.FillBuffer != nullptr);
    PLINKBOX_CHECK(e.FrameCount > 0 && e.LoopFrame < e.FrameCount);
    const uint64_t row = e.SongType <= 1 ? 14 : 16;
    const uint64_t end = e.SongType == 1 ? size - 4 : size;
    PLINKBOX_CHECK(uint64_t{e.FrameData} + row * e.FrameCount <= end);
    const bool drums4Bit = e.SongType >= 2 && (e.SongHeader.bytes[19] & 4) != 0;
    for (const DrumEntry& d : e.Drums) {
        PLINKBOX_CHECK(d.DrumSize >= 0 && d.DrumData >= data);
        PLINKBOX_CHECK(static_cast<uint64_t>(d.DrumData - data) + uint64_t(d.DrumSize) <= size);
        if (!drums4Bit)
            for (int32_t i = 0; i < d.DrumSize; ++i) PLINKBOX_CHECK(d.DrumData[i] <= 15);
    }

    // Repeatable, and the register data is as unpacked (digidrums are converted in place).
    CYmDecruncher again;
    PLINKBOX_CHECK(again.UnpackMemory(archive, kName));
    PLINKBOX_CHECK(static_cast<uint64_t>(again.UnpackedSize) == size);
    PLINKBOX_CHECK(std::memcmp(again.UnpackedData.get() + e.FrameData, data + e.FrameData,
                               row * e.FrameCount) == 0);
    if (size <= 16384) {
        const std::span<const uint8_t> bytes(again.UnpackedData.get(), size);
        CYmDecruncher back;
        PLINKBOX_CHECK(back.UnpackMemory(PackLhaArchive(bytes, "song.ym"), "repacked.lzh"));
        PLINKBOX_CHECK(static_cast<uint64_t>(back.UnpackedSize) == size);
        PLINKBOX_CHECK(std::memcmp(back.UnpackedData.get(), bytes.data(), size) == 0);
    }

    e.Rewind();
    e.Chip.OutBuffer = e.Buffer1.get();
    e.Chip.OutPos = 0;
    e.FillBuffer(e);
    PLINKBOX_CHECK(e.Chip.OutPos <= e.Chip.OutLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Members that claim more than 4 MiB only cost time here; the 64 MiB limit has a unit test.
    if (size >= 15 && LoadLe32(data + 11) > (4u << 20) && LoadLe32(data + 11) < 0x80000000u)
        return 0;
    const std::span<const uint8_t> archive(data, size);
    CYmEngine e;
    bool ok = false;
    try {
        ok = e.LoadMemory(archive, kName);
    } catch (const Error& error) {
        PLINKBOX_CHECK(StartsWithName(error.what()));
        PLINKBOX_CHECK(e.Loaded == 0);
        return 0;
    }
    if (ok)
        CheckLoaded(e, archive);
    else
        CheckRefused(e);
    return 0;
}
