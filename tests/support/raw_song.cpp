#include "tests/support/raw_song.h"

#include "sequencer/frame_player.h"

namespace plinkbox::testing {

Frame QuietFrame() {
    Frame f{};
    f[7] = 0x3F;
    f[13] = 0xFF;
    return f;
}

std::vector<uint8_t> Install(CYmEngine& e, const RawSong& song) {
    const uint32_t count = static_cast<uint32_t>(song.frames.size());
    std::vector<uint8_t> bytes;
    uint32_t frameData = 4;
    if (song.songType <= 1) {
        bytes = {'Y', 'M', '3', '!'};
        for (int r = 0; r < 14; ++r)
            for (const Frame& f : song.frames) bytes.push_back(f[r]);
    } else {
        bytes.assign(34, 0);
        const char* id = song.songType == 2 ? "YM5!" : "YM6!";
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(id[i]);
        bytes[19] = song.interleaved ? 1 : 0;
        for (const auto& drum : song.drums) {
            const uint32_t n = static_cast<uint32_t>(drum.size());
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(n >> shift));
            bytes.insert(bytes.end(), drum.begin(), drum.end());
        }
        bytes.insert(bytes.end(), {0, 0, 0});  // title, author, comment
        frameData = static_cast<uint32_t>(bytes.size());
        if (song.interleaved) {
            for (int r = 0; r < 16; ++r)
                for (const Frame& f : song.frames) bytes.push_back(f[r]);
        } else {
            for (const Frame& f : song.frames) bytes.insert(bytes.end(), f.begin(), f.end());
        }
    }
    e.SongType = song.songType;
    e.Interleaved = song.songType <= 1 || song.interleaved;
    e.FillBuffer = CYmEngine::FillSong;
    e.SetChipClock(2000000);
    e.FrameCount = count;
    e.FrameData = frameData;
    e.SongData = bytes.data();
    e.SongSize = static_cast<uint32_t>(bytes.size());
    e.ComputeDuration();
    e.LoopFrame = song.loopFrame;
    e.Drums.clear();
    uint32_t at = 34;
    for (const auto& drum : song.drums) {
        e.Drums.push_back({static_cast<int32_t>(drum.size()), bytes.data() + at + 4});
        at += 4 + static_cast<uint32_t>(drum.size());
    }
    e.Loaded = 1;
    e.Rewind();
    return bytes;
}

}  // namespace plinkbox::testing
