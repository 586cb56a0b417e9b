// The song information record and the YM file structures the parser fills.
//
// CYmSong holds what a loaded song says about itself (texts, loop and length overrides, the
// recording's clock and rate); the engine owns one and clears it before every load. YmHeader is
// the 34-byte header of "YM5!"/"YM6!" files as stored (big-endian numbers); DrumEntry points at a
// digidrum's samples inside the unpacked song, which owns them.
#pragma once

#include <cstdint>
#include <string>

namespace plinkbox {

struct CYmSong {
    std::string Author;
    std::string Title;
    std::string FileName;
    std::string Comment;
    int32_t SongFrames = 0;    // frames to play; 0 = not set
    int32_t SongLoop = -1;     // loop frame; -1 = not set
    uint8_t SongVersion = 0;   // coded as the engine's SongType (0..4)
    int32_t SongClock = -2;    // MasterClock of a YM5/YM6 header; -2 = not set
    int32_t SongRate = -2;     // PlayerRate * 1000 of that header (millihertz); -2 = not set

    CYmSong() { Clear(); }
    void Clear();
};

// The 34-byte "YM5!"/"YM6!" header, byte for byte as in the file.
struct YmHeader {
    uint8_t bytes[34] = {};
};

struct DrumEntry {
    int32_t DrumSize = 0;               // sample bytes
    const uint8_t* DrumData = nullptr;  // first sample byte, a chip level 0..15 after parsing
};

}  // namespace plinkbox
