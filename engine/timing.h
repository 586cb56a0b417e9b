// Timing: the values a player derives from its output rate, its chip clock and the 50 Hz frame
// rate, shared by CYmEngine and the player API so that both play a song at exactly the same
// speed. Every round(...) is to nearest with ties to even, computed in long double in the order
// the formula is written.
//
//   TickStep         chip ticks per output sample, 16.16:  round(8192 / SampleRate * ChipClock)
//   TicksPerFrame    round(ChipClock / (FrameRate / 1000 * 8)), and its exact value
//   SamplesPerFrame  round(SampleRate / FrameRate * 1000), and its exact value
//   TimerClock       round(ChipClock * 1.25), the effect timers' clock
#pragma once

#include <cstdint>

#include "chip/ym_chip.h"
#include "sequencer/frame_player.h"

namespace plinkbox {

// Nearest integer, ties to even, in the current (default) rounding mode.
int64_t RoundHalfEven(long double value);

void UpdateTickStep(const FrameTiming& t, YmChip& chip);
void UpdateTicksPerFrame(FrameTiming& t);
void UpdateSamplesPerFrame(FrameTiming& t);
int32_t TimerClockOf(uint32_t chipClock);

// Switches between oversampled (1) and direct (0) rendering: every running time value changes
// unit (the effect timers, the frame clock, the render budget), and the chip's renderer follows.
void ApplyOversampling(FramePlayer& p, YmChip& chip, uint8_t flag);

}  // namespace plinkbox
