// The two timer effects of "YM5!" and "YM6!" songs, as a frame's spare register bits name them.
// One decoder serves the sequencer (sequencer/ym56_player.cpp) and whatever reads a song
// without playing it (the piano roll, cli/piano_roll.cpp), so both read the same bits the same
// way.
//
//   const EffectField fx = DecodeEffect(YmVersion::Ym6, bytes, 0);  // bytes[r]: register r
//   if (fx.voice != 0) ... fx.kind, kTimerPredivisors[fx.predivisor], fx.count
//
// Bits, slot 0 / slot 1:
//   R1 / R3    bits 4-5 the voice (0 none, 1..3 A..C); "YM6!": bits 6-7 the kind. "YM5!" has no
//              kind bits: slot 0 is always a SID voice (R1 bit 6 restarts its timer's phase),
//              slot 1 always a DigiDrum.
//   R6 / R8    bits 5-7 the timer's predivisor (an index into kTimerPredivisors; 0 stops it)
//   R14 / R15  the timer's count (0 stops it)
// The predivisors are those of the MC68901 timers the effects were written for; a timer counts
// at 1.25 times the chip clock (engine/timing.h, TimerClockOf).
#pragma once

#include <cstdint>

#include "loader/ym_song.h"

namespace plinkbox {

enum class EffectKind : uint8_t { SidVoice, DigiDrum, SinusSid, SyncBuzzer };

inline constexpr uint32_t kTimerPredivisors[8] = {0, 4, 10, 16, 50, 64, 100, 200};

struct EffectField {
    uint8_t voice = 0;  // 0 none, 1..3 voice A..C
    EffectKind kind = EffectKind::SidVoice;
    uint8_t predivisor = 0;  // index into kTimerPredivisors
    uint8_t count = 0;       // timer count
    bool restart = false;    // "YM5!" slot 0: R1 bit 6
};

// Slot `slot` (0 or 1) of the frame whose register r is `bytes[r]` (r = 0..15).
template <class Bytes>
EffectField DecodeEffect(YmVersion version, const Bytes& bytes, int slot) {
    const uint8_t select = bytes[slot == 0 ? 1 : 3];
    EffectField fx;
    fx.voice = static_cast<uint8_t>((select >> 4) & 3);
    if (version == YmVersion::Ym6) {
        fx.kind = static_cast<EffectKind>(select >> 6);
    } else {
        fx.kind = slot == 0 ? EffectKind::SidVoice : EffectKind::DigiDrum;
        fx.restart = slot == 0 && (select & 0x40) != 0;
    }
    fx.predivisor = static_cast<uint8_t>(bytes[slot == 0 ? 6 : 8] >> 5);
    fx.count = bytes[slot == 0 ? 14 : 15];
    return fx;
}

}  // namespace plinkbox
