// Song loading on the engine: LoadFile / LoadMemory, and ParseSong, which reads the unpacked YM
// file in place. The song is first checked against its own sizes (every byte the parser or the
// frame players will read must lie inside the unpacked data) and only then published to the
// engine, so a refused file changes nothing that could be played.
#include <algorithm>
#include <cstring>

#include "chip/volume_tables.h"
#include "engine/ym_engine.h"
#include "loader/byte_order.h"

namespace plinkbox {

namespace {

constexpr size_t kYmHeaderBytes = 34;

// The 4-bit level whose output is nearest to an 8-bit sample value v, by the chip's own level
// curve: the odd entries 2k + 1 of LevelTable are the outputs of the fixed levels k. Ties keep the
// higher level.
uint8_t NearestLevel(uint32_t v) {
    const uint32_t t = v * 257;  // v / 255 * 65535, exactly
    int j = 1;
    while (j < 32 && t > LevelTable[j]) j += 2;
    if (j > 1 && (t - LevelTable[j - 2]) < (LevelTable[j] - t)) j -= 2;
    return static_cast<uint8_t>(j / 2);
}

bool IsId(const uint8_t* data, const char* id) { return std::memcmp(data, id, 4) == 0; }

// Where things are in a song that passed its checks.
struct SongLayout {
    uint8_t type = 4;              // the engine's SongType
    uint32_t frames = 0;
    uint32_t frameData = 0;
    int32_t fileLoop = -1;         // loop frame the file gives; negative: none
    struct Span {
        size_t at, size;
    };
    std::vector<Span> drums;
    Span texts[3] = {};            // title, author, comment, without their zero bytes
};

}  // namespace

uint32_t CYmEngine::SwapBytes(uint32_t value, int count) {
    uint32_t result = 0;
    for (int c = 0; c < count; ++c) result |= ((value >> (8 * c)) & 0xFF) << (8 * (count - 1 - c));
    return result;
}

void CYmEngine::BeginLoad() {
    // Loading never happens while the device plays: the fills read the song being replaced.
    Stop();
    // Nothing of the previous song may play from here on, also if unpacking raises.
    Loaded = 0;
    FillBuffer = nullptr;
    UnbindSong();  // the unpacker may free or replace the buffer the song data points into
    Song.Clear();
    SongType = Song.SongVersion;
    LoadResult.Reset();
}

bool CYmEngine::FinishLoad(bool unpacked, const std::string& name) {
    bool ok = unpacked;
    if (!ok) {
        LoadResult = Decruncher.Status;
    } else {
        Song.FileName = name;
        ok = ParseSong();
    }
    if (!ok) {
        FillBuffer = nullptr;
        UnbindSong();
    }
    Loaded = ok ? 1 : 0;
    return ok;
}

bool CYmEngine::LoadFile(const std::string& name) {
    BeginLoad();
    return FinishLoad(Decruncher.Unpack(name), name);
}

bool CYmEngine::LoadMemory(std::span<const uint8_t> archive, const std::string& name) {
    BeginLoad();
    return FinishLoad(Decruncher.UnpackMemory(archive, name), name);
}

bool CYmEngine::ParseSong() {
    uint8_t* data = Decruncher.UnpackedData.get();
    const size_t size = data != nullptr ? static_cast<size_t>(Decruncher.UnpackedSize) : 0;
    auto refuse = [&](LoadFailure why, const std::string& reason) {
        LoadResult.Set(why, Song.FileName, reason);
        return false;
    };
    if (size < 4) return refuse(LoadFailure::TruncatedSong, "shorter than a YM identifier");

    SongLayout song;
    if (IsId(data, "YM2!") || IsId(data, "YM3!") || IsId(data, "YM3b")) {
        // 14 register rows of FrameCount bytes from offset 4; "YM3b" ends with its loop frame.
        const bool withLoop = IsId(data, "YM3b");
        if (withLoop && size < 8) return refuse(LoadFailure::TruncatedSong, "no room for the loop frame");
        song.type = withLoop ? 1 : 0;
        song.frames = static_cast<uint32_t>((size - (withLoop ? 8 : 4)) / 14);
        song.frameData = 4;
        if (withLoop) song.fileLoop = static_cast<int32_t>(LoadLe32(data + size - 4));
    } else if (IsId(data, "YM5!") || IsId(data, "YM6!")) {
        if (size < kYmHeaderBytes) return refuse(LoadFailure::TruncatedSong, "shorter than its header");
        song.type = IsId(data, "YM5!") ? 2 : 3;
        // Header numbers are big-endian: the little-endian load, bytes swapped.
        const uint32_t frameTotal = SwapBytes(LoadLe32(data + 12), 4);
        const uint32_t drumTotal = SwapBytes(LoadLe16(data + 20), 2);
        const uint32_t loopStart = SwapBytes(LoadLe32(data + 28), 4);
        const uint32_t extraSize = SwapBytes(LoadLe16(data + 32), 2);

        size_t cursor = kYmHeaderBytes + extraSize;
        if (cursor > size) return refuse(LoadFailure::TruncatedSong, "extra data runs past the end");
        for (uint32_t d = 0; d < drumTotal; ++d) {
            if (size - cursor < 4)
                return refuse(LoadFailure::TruncatedSong, "digidrum size runs past the end");
            const uint32_t drumSize = LoadBe32(data + cursor);
            cursor += 4;
            if (drumSize > size - cursor)
                return refuse(LoadFailure::TruncatedSong, "digidrum runs past the end");
            song.drums.push_back({cursor, drumSize});
            cursor += drumSize;
        }
        for (SongLayout::Span& text : song.texts) {
            const uint8_t* zero =
                static_cast<const uint8_t*>(std::memchr(data + cursor, 0, size - cursor));
            if (zero == nullptr)
                return refuse(LoadFailure::TruncatedSong, "song text without terminating zero");
            text = {cursor, static_cast<size_t>(zero - (data + cursor))};
            cursor += text.size + 1;
        }
        if (frameTotal > (size - cursor) / 16)
            return refuse(LoadFailure::TruncatedSong, "register data runs past the end");
        song.frames = frameTotal;
        song.frameData = static_cast<uint32_t>(cursor);
        song.fileLoop = static_cast<int32_t>(loopStart);
    } else {
        SongType = 4;
        Song.SongVersion = 4;
        const std::string id(data, data + 4);
        const bool printable =
            std::all_of(id.begin(), id.end(), [](char c) { return c >= 32 && c < 127; });
        return refuse(LoadFailure::UnknownVersion,
                      printable ? "unknown YM version \"" + id + "\"" : "not a YM song");
    }
    if (song.frames == 0) return refuse(LoadFailure::TruncatedSong, "no register frame");
    // A loop frame past the last frame would send the players outside the register data.
    if (song.fileLoop >= 0 && static_cast<uint32_t>(song.fileLoop) >= song.frames) song.fileLoop = 0;

    // ---- The song is sound: publish it. ----
    SongType = song.type;
    if (song.type != 0) Song.SongVersion = song.type;
    FrameCount = song.frames;
    FrameData = song.frameData;
    SongData = data;
    SongSize = static_cast<uint32_t>(size);
    if (song.type == 1) {
        LoopFrame = static_cast<uint32_t>(song.fileLoop);
        if (Song.SongLoop == -1)
            Song.SongLoop = song.fileLoop;
        else
            LoopFrame = static_cast<uint32_t>(Song.SongLoop);
    }
    if (song.type >= 2) {
        std::memcpy(SongHeader.bytes, data, kYmHeaderBytes);
        LoopFrame = static_cast<uint32_t>(song.fileLoop);
        if (Song.SongLoop == -1)
            Song.SongLoop = song.fileLoop;
        else
            LoopFrame = static_cast<uint32_t>(Song.SongLoop);
        if (Song.SongClock == -2)
            Song.SongClock = static_cast<int32_t>(SwapBytes(LoadLe32(data + 22), 4));
        if (Song.SongRate == -2)
            Song.SongRate = static_cast<int32_t>(SwapBytes(LoadLe16(data + 26), 2) * 1000);

        // Digidrums become chip levels in place: unsigned 8-bit, signed 8-bit (+128), or already
        // 4-bit and left alone.
        const uint32_t attributes = SwapBytes(LoadLe32(data + 16), 4);
        const bool signedDrums = (attributes & 2) != 0;
        const bool drums4Bit = (attributes & 4) != 0;
        for (const SongLayout::Span& drum : song.drums) {
            uint8_t* samples = data + drum.at;
            if (!drums4Bit) {
                for (size_t i = 0; i < drum.size; ++i) {
                    const uint32_t v = signedDrums ? static_cast<uint8_t>(samples[i] ^ 0x80) : samples[i];
                    samples[i] = NearestLevel(v);
                }
            }
            Drums.push_back({static_cast<int32_t>(drum.size), samples});
        }

        std::string* texts[3] = {&Song.Title, &Song.Author, &Song.Comment};
        bool commentRead = false;
        for (int t = 0; t < 3; ++t) {
            if (!texts[t]->empty()) continue;
            const char* at = reinterpret_cast<const char*>(data + song.texts[t].at);
            texts[t]->assign(at, song.texts[t].size);
            commentRead = t == 2;
        }
        if (commentRead) {
            // Comments often carry padding and line ends; codes 0..32 go at both ends.
            std::string& c = Song.Comment;
            auto keep = [](char ch) { return static_cast<unsigned char>(ch) > 32; };
            const auto first = std::find_if(c.begin(), c.end(), keep);
            const auto last = std::find_if(c.rbegin(), c.rend(), keep).base();
            c = first < last ? std::string(first, last) : std::string();
        }
    }

    Interleaved = song.type >= 2 ? (data[19] & 1) : 1;
    Fill = FillProcFor(song.type);
    FillBuffer = FillSong;
    SetChipClock(2000000);
    BuildVolumeTables();

    // Loop frame and length.
    bool computed = false;
    if (Song.SongLoop < 0) {
        ComputeDuration();
        computed = true;
        Song.SongLoop = static_cast<int32_t>(LoopFrame);
    } else {
        LoopFrame = static_cast<uint32_t>(Song.SongLoop);
    }
    if (Song.SongFrames == 0) {
        if (!computed) {
            ComputeDuration();
            LoopFrame = static_cast<uint32_t>(Song.SongLoop);
        }
        Song.SongFrames = static_cast<int32_t>(FramesToPlay);
    }
    if (Song.SongFrames != 0) {
        FramesToPlay = static_cast<uint32_t>(Song.SongFrames);
        DurationMs = static_cast<int32_t>(
            RoundHalfEven(static_cast<long double>(Song.SongFrames) / FrameRate * 1000000));
    }
    if (LoopFrame >= FrameCount) LoopFrame = 0;  // only reachable with a loop set beforehand
    return true;
}

}  // namespace plinkbox
