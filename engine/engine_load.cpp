// Song loading on the engine: LoadFile / LoadMemory unpack an archive with the engine's
// CYmDecruncher, and ParseSong publishes what the YM parser (loader/ym_parser.h) reads from the
// unpacked file. The parser checks the song against its own sizes before anything is published,
// so a refused file changes nothing that could be played; the song stays in the decruncher's
// buffer, where the frame players read it.
#include <cstring>

#include "engine/ym_engine.h"
#include "loader/ym_parser.h"
#include "sequencer/frame_player.h"

namespace plinkbox {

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
    YmSong song;
    if (!ParseYmSongInPlace({data, size}, Song.FileName, song, LoadResult)) {
        if (LoadResult.failure == LoadFailure::UnknownVersion) {
            SongType = 4;
            Song.SongVersion = 4;
        }
        return false;
    }

    // ---- The song is sound: publish it. A record field is filled only while it still holds
    // its cleared value, so values set before the parse win. ----
    const uint8_t type = song.SongType();
    SongType = type;
    if (type != 0) Song.SongVersion = type;
    FrameCount = song.frameCount;
    FrameData = song.frameData;
    SongData = data;
    SongSize = static_cast<uint32_t>(size);
    if (type >= 1) {
        LoopFrame = song.loopFrame;
        if (Song.SongLoop == -1)
            Song.SongLoop = static_cast<int32_t>(song.loopFrame);
        else
            LoopFrame = static_cast<uint32_t>(Song.SongLoop);
    }
    if (type >= 2) {
        std::memcpy(SongHeader.bytes, data, sizeof SongHeader.bytes);
        if (Song.SongClock == -2) Song.SongClock = static_cast<int32_t>(*song.masterClock);
        if (Song.SongRate == -2) Song.SongRate = static_cast<int32_t>(*song.playerRate * 1000);
        Drums = song.drums;
        if (Song.Title.empty()) Song.Title = song.title;
        if (Song.Author.empty()) Song.Author = song.author;
        if (Song.Comment.empty()) Song.Comment = song.comment;
    }

    Interleaved = song.interleaved ? 1 : 0;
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
        // Frames set before the parse may be negative: round the magnitude, halves to even.
        const uint64_t frames = Song.SongFrames < 0
                                    ? 0 - static_cast<uint64_t>(int64_t{Song.SongFrames})
                                    : static_cast<uint64_t>(Song.SongFrames);
        const int64_t ms = static_cast<int64_t>(FramesToMs(frames, FrameRate));
        DurationMs = static_cast<int32_t>(Song.SongFrames < 0 ? -ms : ms);
    }
    if (LoopFrame >= FrameCount) LoopFrame = 0;  // only reachable with a loop set beforehand
    return true;
}

}  // namespace plinkbox
