// The song builder: a YM song described in memory -> the bytes of a YM file, the inverse of the
// parser (ParseYmSong, loader/ym_parser.h). Pack the result with PackLhaArchive (lha_packer.h)
// to get an archive, or hand it to the player as it is.
//
//   YmSongFile song;                   // "YM5!" by default
//   song.frames.push_back({...});      // R0..R13, then the two effect bytes
//   std::vector<uint8_t> ym = BuildYmFile(song);
//
// Layouts written:
//   "YM2!", "YM3!"  identifier, 14 register rows of frames.size() bytes (register-major)
//   "YM3b"          the same, then the loop frame as int32 little-endian
//   "YM5!", "YM6!"  34-byte big-endian header, extra data, digidrums (uint32 BE size + samples),
//                   title, author and comment (each zero-terminated), then 16 bytes per frame,
//                   register-major when `interleaved`, frame by frame otherwise.
// `trailer` bytes follow the register data (before the "YM3b" loop field); nothing reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/song_timing.h"
#include "loader/ym_song.h"  // YmVersion

namespace plinkbox {

// YM5/YM6 attribute bits.
inline constexpr uint32_t kAttrInterleaved = 1u << 0;
inline constexpr uint32_t kAttrSignedDrums = 1u << 1;
inline constexpr uint32_t kAttrDrums4Bit = 1u << 2;

struct YmSongFile {
    using Frame = std::array<uint8_t, 16>;  // R0..R13; bytes 14, 15 only in "YM5!"/"YM6!"

    YmVersion version = YmVersion::Ym5;
    std::vector<Frame> frames;
    uint32_t loopFrame = 0;  // "YM3b", "YM5!", "YM6!"
    // "YM5!"/"YM6!" only:
    bool interleaved = true;
    bool signedDrums = false;                  // samples are signed 8-bit
    bool drums4Bit = false;                    // samples are already 4-bit levels
    uint32_t masterClock = kDefaultChipClock;  // Hz, of the recording
    uint16_t playerRate = 50;                  // frames per second of the recording
    std::array<uint8_t, 8> checkText = {'L', 'e', 'O', 'n', 'A', 'r', 'D', '!'};
    std::vector<uint8_t> extraData;  // ExtraSize bytes after the header
    std::vector<std::vector<uint8_t>> drums;
    std::string title, author, comment;  // no zero bytes inside
    std::vector<uint8_t> trailer;
};

// Throws std::invalid_argument for a text holding a zero byte or counts the header cannot hold.
std::vector<uint8_t> BuildYmFile(const YmSongFile& song);

}  // namespace plinkbox
