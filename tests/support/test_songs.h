// Songs composed in code for the loader tests, the LHA tool cross-checks and the fuzz seeds:
// a melody, a bass line, an envelope voice and noise drums over a few patterns, so the register
// data repeats the way a tracker song's does. YM5/YM6 songs also carry two digidrums, texts and
// occasional effect bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader/ym_writer.h"

namespace plinkbox::testing {

YmSongFile ComposedSong(YmVersion version, uint32_t frames, uint32_t seed = 1);

// The renderers' worst case, as a "YM3!" song: three tones of short periods, noise on two
// voices, and a voice on a triangle envelope whose period walks 1..10 ticks, frame after frame.
YmSongFile DenseSong(uint32_t frames);

// A "YM5!" or "YM6!" song whose effects never rest: ComposedSong's music with a timer effect on
// every frame. YM6: a SID voice, Sinus SID or Sync Buzzer on one slot in turn (a few kHz) and
// DigiDrums at 8 kHz on the other; YM5: a SID voice on one slot and the drums on the other.
YmSongFile EffectsSong(YmVersion version, uint32_t frames, uint32_t seed = 1);

// A "YM5!" or "YM6!" song whose effect timers run at the extremes the registers allow, a few
// frames each: count 1 with the largest predivisor (200) and with the smallest (4, 625,000
// events a second), both slots at the smallest at once, periods longer than a frame, and periods
// that divide the frame exactly (the events fall on the frame boundary, up to the last bit of a
// double), on every kind of effect. `frames` frames, looping from frame 0.
YmSongFile ExtremeTimersSong(YmVersion version, uint32_t frames);

// A "YM5!" song of `frames` frames holding one tone of period `period` on voice A at full level,
// nothing else sounding, recorded at `clock` Hz and `rate` frames a second, looping from `loop`.
YmSongFile ToneSong(uint32_t clock, uint16_t rate, int period, uint32_t frames, uint32_t loop = 0);

// One ComposedSong of each version, named "ym2", "ym3", "ym3b", "ym5", "ym6", with seeds
// `firstSeed`, `firstSeed` + 1, ...; the YM5!/YM6! ones carry texts: the title "Composed NAME",
// the author "Plinkbox tests" (`ym6Author` for the YM6! song) and a comment.
struct VersionSong {
    YmVersion version;
    const char* name;
    YmSongFile song;
};
std::vector<VersionSong> EveryVersionSongs(uint32_t frames, uint32_t firstSeed,
                                           const char* ym6Author = "Plinkbox tests");

// A level-0 LHA archive with bits flipped in the middle of its packed stream, which starts
// after the header (its size byte + 2): it no longer unpacks to its CRC.
inline void DamagePackedStream(std::vector<uint8_t>& archive) {
    const size_t packed = archive[0] + 2u;
    for (size_t i = packed + 40; i < packed + 48 && i < archive.size(); ++i) archive[i] ^= 0x5A;
}

// `bytes` with `with` written over it from offset `at` (a broken field in a valid fixture).
inline std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at,
                                    const std::vector<uint8_t>& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

}  // namespace plinkbox::testing
