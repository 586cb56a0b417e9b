// libFuzzer target: an arbitrary file handed to both loaders, the players' (LoadSongBytes, strict
// and with ignoreCrc) and the exported play_ym's (CYmEngine::LoadMemory, -lh5- archives only).
//
// Promises checked, beyond "no crash, no sanitizer report":
//   - LoadSongBytes raises nothing; a refusal says why in one line that names the file and holds
//     no raw control character (C0, DEL or C1), and leaves the caller's song as it was;
//   - a song it loads keeps every frame, the loop frame and every digidrum inside its bytes, and
//     its digidrums hold chip levels 0..15 unless the song says they are 4-bit already; a sound
//     archive's CRC matches;
//   - ignoreCrc changes nothing for a sound file, and for a damaged one either loads it marked
//     damaged or refuses it as damaged;
//   - both loaders agree on every -lh5- song the strict one loads;
//   - CYmEngine's only exception is plinkbox::Error naming the file; its refusals leave nothing
//     loaded, no fill procedure and no song data, a damaged stream no unpacked data; what it
//     loads stays inside the unpacked data, unpacks the same again, survives a trip through our
//     packer, and renders one output block within the block.
//
// Work per input is capped, not skipped: members of any claimed size go through the strict
// loader (which stops where the input ends), but the second decodings (ignoreCrc on a sound
// file, CYmEngine) run only for members that claim at most kRepeatClaim bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "chip/ym_chip.h"
#include "common/error.h"
#include "common/printable.h"
#include "engine/ym_engine.h"
#include "loader/byte_order.h"
#include "loader/lha_packer.h"
#include "loader/song_loader.h"

using namespace plinkbox;

namespace {

const std::string kName = "fuzz.lzh";
constexpr uint32_t kRepeatClaim = 4u << 20;

#define PLINKBOX_CHECK(cond)                                                                \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: promise broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

bool StartsWithName(const std::string& message) {
    return message.rfind(kName + ": ", 0) == 0;
}

// No control character a terminal acts on (C0, DEL, C1 in either form; printable.h says which,
// and its test pins that): escaping the message again finds nothing to escape.
bool Printable(const std::string& message) {
    return EscapeControls(message) == message;
}

// ---- The players' loader ---------------------------------------------------------------------

void CheckSong(const LoadedSong& loaded, bool ignoreCrc) {
    const YmSong& song = loaded.song;
    PLINKBOX_CHECK(song.data != nullptr);
    const uint64_t size = song.data->size();
    PLINKBOX_CHECK(size >= 4 && size <= uint64_t{kMaxUnpackedSize});
    PLINKBOX_CHECK(song.frameCount > 0 && song.loopFrame < song.frameCount);
    const YmFrameView frames = song.frames();
    const uint64_t end = song.version == YmVersion::Ym3b ? size - 4 : size;
    PLINKBOX_CHECK(uint64_t{song.frameData} + frames.size() <= end);
    volatile uint8_t last = frames(song.frameCount - 1, frames.width - 1);  // in bounds, for ASan
    (void)last;
    const uint8_t* data = song.data->data();
    for (const DrumEntry& d : song.drums) {
        PLINKBOX_CHECK(d.DrumSize >= 0 && d.DrumData >= data);
        PLINKBOX_CHECK(static_cast<uint64_t>(d.DrumData - data) + uint64_t(d.DrumSize) <= size);
        if (!(song.attributes & 4))
            for (int32_t i = 0; i < d.DrumSize; ++i) PLINKBOX_CHECK(d.DrumData[i] <= 15);
    }
    PLINKBOX_CHECK(ignoreCrc || !loaded.damaged);
    if (loaded.fromArchive) {
        PLINKBOX_CHECK(loaded.archive.unpackedSize == size);
        if (!loaded.damaged && loaded.archive.hasCrc)
            PLINKBOX_CHECK(loaded.archive.storedCrc == loaded.archive.computedCrc);
    }
}

struct Outcome {
    bool ok = false;
    LoadedSong loaded;
    LoadStatus status;
};

Outcome LoadWith(std::span<const uint8_t> input, bool ignoreCrc) {
    Outcome o;
    LoadOptions options;
    options.ignoreCrc = ignoreCrc;
    o.loaded.song.frameCount = 12345;  // a marker: a refusal leaves the caller's song alone
    o.ok = LoadSongBytes(input, kName, options, o.loaded, o.status);
    if (o.ok) {
        PLINKBOX_CHECK(o.status.failure == LoadFailure::None && o.status.message.empty());
        CheckSong(o.loaded, ignoreCrc);
    } else {
        PLINKBOX_CHECK(o.status.failure != LoadFailure::None);
        PLINKBOX_CHECK(StartsWithName(o.status.message) && Printable(o.status.message));
        PLINKBOX_CHECK(o.loaded.song.frameCount == 12345 && o.loaded.song.data == nullptr);
    }
    return o;
}

bool IsDamage(LoadFailure f) {
    return f == LoadFailure::CrcMismatch || f == LoadFailure::DamagedStream;
}

// ---- The exported play_ym's loader ------------------------------------------------------------

void CheckRefused(const CYmEngine& e) {
    PLINKBOX_CHECK(e.Loaded == 0);
    PLINKBOX_CHECK(e.LoadResult.failure != LoadFailure::None);
    PLINKBOX_CHECK(StartsWithName(e.LoadResult.message) && Printable(e.LoadResult.message));
    PLINKBOX_CHECK(e.sequencer.SongData == nullptr);
    PLINKBOX_CHECK(e.sequencer.Drums.empty());
    PLINKBOX_CHECK(e.Song() == nullptr);
}

void CheckLoaded(CYmEngine& e, std::span<const uint8_t> archive) {
    PLINKBOX_CHECK(e.Loaded == 1);
    PLINKBOX_CHECK(e.LoadResult.failure == LoadFailure::None);
    PLINKBOX_CHECK(e.Song() != nullptr);
    const YmSong& song = e.Song()->song;
    const uint8_t* data = song.bytes().data();
    const uint64_t size = song.bytes().size();
    PLINKBOX_CHECK(data != nullptr && e.sequencer.SongData == data &&
                   e.sequencer.SongSize == size && size >= 4);
    PLINKBOX_CHECK(e.sequencer.FrameCount > 0 && e.sequencer.LoopFrame < e.sequencer.FrameCount);
    const uint64_t row = song.FrameWidth();
    const uint64_t end = song.version == YmVersion::Ym3b ? size - 4 : size;
    PLINKBOX_CHECK(uint64_t{e.sequencer.FrameData} + row * e.sequencer.FrameCount <= end);
    const bool drums4Bit = (song.attributes & 4) != 0;
    for (const DrumEntry& d : e.sequencer.Drums) {
        PLINKBOX_CHECK(d.DrumSize >= 0 && d.DrumData >= data);
        PLINKBOX_CHECK(static_cast<uint64_t>(d.DrumData - data) + uint64_t(d.DrumSize) <= size);
        if (!drums4Bit)
            for (int32_t i = 0; i < d.DrumSize; ++i) PLINKBOX_CHECK(d.DrumData[i] <= 15);
    }

    // Repeatable, and the register data is as unpacked (digidrums are converted in place).
    UnpackedMember again;
    LoadStatus status;
    PLINKBOX_CHECK(UnpackLhaMember(archive, kName, EngineLoadOptions(), again, status));
    PLINKBOX_CHECK(again.bytes.size() == size);
    PLINKBOX_CHECK(again.archive.computedCrc == e.Song()->archive.computedCrc);
    PLINKBOX_CHECK(std::memcmp(again.bytes.data() + e.sequencer.FrameData,
                               data + e.sequencer.FrameData, row * e.sequencer.FrameCount) == 0);
    if (size <= 16384) {
        UnpackedMember back;
        PLINKBOX_CHECK(UnpackLhaMember(PackLhaArchive(again.bytes, "song.ym"), "repacked.lzh",
                                       EngineLoadOptions(), back, status));
        PLINKBOX_CHECK(back.bytes == again.bytes);
    }

    e.Rewind();
    PLINKBOX_CHECK(e.FillBuffer(e.Buffer1.get()) <= CYmEngine::kBlockValues);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const uint32_t claim = size >= 15 ? LoadLe32(data + 11) : 0;
    const bool cheap = claim <= kRepeatClaim;

    // The players' loader, strict and lenient.
    const Outcome strict = LoadWith(input, false);
    if (!strict.ok && IsDamage(strict.status.failure)) {
        const Outcome lenient = LoadWith(input, true);
        PLINKBOX_CHECK(lenient.ok ? lenient.loaded.damaged : IsDamage(lenient.status.failure));
    } else if (cheap) {
        const Outcome lenient = LoadWith(input, true);
        PLINKBOX_CHECK(lenient.ok == strict.ok && !lenient.loaded.damaged);
        PLINKBOX_CHECK(lenient.status.failure == strict.status.failure);
        if (strict.ok) PLINKBOX_CHECK(*lenient.loaded.song.data == *strict.loaded.song.data);
    }
    if (!cheap) return 0;

    // The exported play_ym's loader.
    CYmEngine e;
    bool ok = false;
    try {
        ok = e.LoadMemory(input, kName);
    } catch (const Error& error) {
        PLINKBOX_CHECK(StartsWithName(error.what()) && Printable(error.what()));
        PLINKBOX_CHECK(e.Loaded == 0);
        return 0;
    }
    if (ok)
        CheckLoaded(e, input);
    else
        CheckRefused(e);

    // Both agree on the -lh5- songs the strict loader takes.
    if (strict.ok && strict.loaded.fromArchive && strict.loaded.archive.method == "-lh5-") {
        PLINKBOX_CHECK(ok);
        const YmSong& song = strict.loaded.song;
        PLINKBOX_CHECK(e.sequencer.SongSize == song.data->size());
        PLINKBOX_CHECK(std::memcmp(e.sequencer.SongData, song.data->data(), e.sequencer.SongSize) ==
                       0);
        PLINKBOX_CHECK(e.sequencer.FrameCount == song.frameCount &&
                       e.sequencer.FrameData == song.frameData);
        PLINKBOX_CHECK(e.sequencer.LoopFrame == song.loopFrame &&
                       e.sequencer.Version == song.version);
        PLINKBOX_CHECK(e.sequencer.Drums.size() == song.drums.size());
    }
    return 0;
}
