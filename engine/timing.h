// Timing: the values a player derives from its output rate, its chip clock and the 50 Hz frame
// rate, shared by CYmEngine and the player API so that both play a song at exactly the same
// speed. Every round(...) is to nearest with ties to even, of the exact quotient, computed in
// integers: no value here depends on the width of long double or on the rounding mode and
// precision a host has left the FPU in.
//
//   TickStep         chip ticks per output sample, 16.16:  round(8192 * ChipClock / SampleRate)
//   TicksPerFrame    round(ChipClock * 1000 / (FrameRate * 8)), and the double nearest to it
//   SamplesPerFrame  round(SampleRate * 1000 / FrameRate), and the double nearest to it
//   TimerClock       round(ChipClock * 1.25), the effect timers' clock
#pragma once

#include <cstdint>

#include "chip/ym_chip.h"
#include "sequencer/frame_player.h"

namespace plinkbox {

// n / d rounded to the nearest integer, ties to even (d > 0).
uint64_t RoundedQuotient(uint64_t n, uint64_t d);
// x * mul / div rounded likewise, without overflow wherever the result fits in 64 bits.
uint64_t ScaledRounded(uint64_t x, uint32_t mul, uint32_t div);
// The double nearest to n / d, ties to even (d > 0), put together from integers.
double NearestDouble(uint64_t n, uint64_t d);

void UpdateTickStep(const FrameTiming& t, YmChip& chip);
void UpdateTicksPerFrame(FrameTiming& t);
void UpdateSamplesPerFrame(FrameTiming& t);
int32_t TimerClockOf(uint32_t chipClock);

// Switches between oversampled (1) and direct (0) rendering: every running time value changes
// unit (the effect timers, the frame clock, the render budget), and the chip's renderer follows.
void ApplyOversampling(FramePlayer& p, YmChip& chip, uint8_t flag);

}  // namespace plinkbox
