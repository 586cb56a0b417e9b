// Songs as values: YmSong, what the YM parser (loader/ym_parser.h) makes of a YM file.
//
//   YmSong song;
//   if (ParseYmSong(std::move(bytes), "song.ym", song, status)) {
//       YmFrameView f = song.frames();
//       uint8_t mixer = f(0, 7);   // register R7 of frame 0, whatever the file's layout
//   }
//
// A YmSong owns nothing alone: `data` (the whole YM file, digidrum samples already converted to
// chip levels 0..15) is shared and immutable, so copying a song is cheap and every copy, on any
// thread, reads the same bytes. `drums` and frames() point into *data and stay valid while any
// copy of the song lives. The layout of the file (where the register data starts, whether it is
// stored register by register) is read once by the parser and kept here; nothing downstream
// looks at the file's header again.
// DrumEntry points at a digidrum's samples inside the song's data, which owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plinkbox {

enum class YmVersion : uint8_t { Ym2, Ym3, Ym3b, Ym5, Ym6 };

// The identifier the version is stored under, e.g. "YM3b".
const char* YmIdentifier(YmVersion version);

struct DrumEntry {
    int32_t DrumSize = 0;               // sample bytes
    const uint8_t* DrumData = nullptr;  // first sample byte, a chip level 0..15 after parsing
};

// The register data of a song: frame f's byte r (R0..R13, and for "YM5!"/"YM6!" the two effect
// bytes 14 and 15), stored register-major (row r holds byte r of every frame) or frame by frame.
struct YmFrameView {
    const uint8_t* base = nullptr;  // first byte of the register data
    uint32_t count = 0;             // frames
    uint8_t width = 0;              // bytes per frame: 14 or 16
    bool interleaved = true;        // register-major

    uint8_t operator()(uint32_t frame, unsigned byte) const {
        return interleaved ? base[size_t{byte} * count + frame]
                           : base[size_t{frame} * width + byte];
    }
    size_t size() const { return size_t{count} * width; }  // bytes of register data
};

struct YmSong {
    YmVersion version = YmVersion::Ym3;
    // The whole YM file; null only in a song that was never parsed.
    std::shared_ptr<const std::vector<uint8_t>> data;
    uint32_t frameData = 0;   // offset of the register data in *data
    uint32_t frameCount = 0;  // > 0
    uint32_t loopFrame = 0;   // < frameCount: where a looping song continues after its last frame
    bool interleaved = true;  // register-major: "YM2!", "YM3!", "YM3b" always, YM5/YM6 by attribute
    uint32_t attributes = 0;  // "YM5!"/"YM6!" attribute bits as stored (0 for the others)
    std::vector<DrumEntry> drums;  // "YM5!"/"YM6!" digidrums, in file order
    // "YM5!"/"YM6!" texts, the comment trimmed: bytes as stored from the parser, UTF-8 from the
    // song loader (loader/song_loader.h).
    std::string title, author, comment;
    // What the recording says about itself ("YM5!"/"YM6!" only); playback does not use them.
    std::optional<uint32_t> masterClock;  // chip clock in Hz
    std::optional<uint16_t> playerRate;   // frames per second

    // Bytes per frame of register data: 14, or 16 for "YM5!"/"YM6!".
    uint8_t FrameWidth() const {
        return version == YmVersion::Ym5 || version == YmVersion::Ym6 ? 16 : 14;
    }
    // The register data; empty for a song never parsed.
    YmFrameView frames() const;
    std::span<const uint8_t> bytes() const;  // the whole file; empty for a song never parsed
};

}  // namespace plinkbox
