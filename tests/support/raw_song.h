// Songs laid out by hand for the sequencer's tests, written as the YM file of their version and
// packed as an archive: loaded by a test's own sequencer (SequencerHarness) or on an engine as the
// exported functions load a song.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/ym_engine.h"

namespace plinkbox::testing {

using Frame = std::array<uint8_t, 16>;  // R0..R13, then the two timer counts of YM5/YM6

struct RawSong {
    YmVersion version = YmVersion::Ym6;  // Ym3 is written "YM3b" when it loops past frame 0
    bool interleaved = true;             // YM5/YM6 layout
    std::vector<Frame> frames;
    uint32_t loopFrame = 0;
    std::vector<std::vector<uint8_t>> drums;  // sample bytes, already chip levels 0..15
};

// `song` as the YM file of its version ("YM3b" for a YM3 song that loops elsewhere than at its
// first frame).
std::vector<uint8_t> RawSongFile(const RawSong& song);
// The file packed as an LHA archive.
std::vector<uint8_t> RawSongArchive(const RawSong& song);

// Loads `song` on `e` and rewinds; returns the file. Raises if the song is refused.
std::vector<uint8_t> Install(CYmEngine& e, const RawSong& song);

// A frame that sets only what a test cares about: tones off, noise off, volumes 0, R13 = 255.
Frame QuietFrame();

}  // namespace plinkbox::testing
