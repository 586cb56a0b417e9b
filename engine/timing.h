// Timing: the values a player derives from its output rate, its chip clock and its frame rate,
// shared by CYmEngine and the player API so that both play a song at exactly the same speed at
// the same clock and frame rate. Every round(...) is to nearest with ties to even, of the exact
// quotient, computed in integers: no value here depends on the width of long double or on the
// rounding mode and precision a host has left the FPU in.
//
//   TickStep         chip ticks per output sample, 16.16:  round(8192 * ChipClock / SampleRate)
//   TicksPerFrame    round(ChipClock * 1000 / (FrameRate * 8)), and the double nearest to it
//   SamplesPerFrame  round(SampleRate * 1000 / FrameRate), and the double nearest to it
//   TimerClock       round(ChipClock * 1.25), the effect timers' clock
//   FramePassBudget  the passes of the effect clock a frame may take (sequencer/sequencer.h)
//   duration         round(frames * 1000000 / FrameRate) ms;
//                    pairs round(frames * rate * 1000 / FrameRate)
//
// CYmEngine plays every song at 2 MHz and 50 Hz. A player (Engine) plays a song at the
// timing its header records, where that is one a real machine had (SongChipClock,
// SongFrameRate), unless told otherwise.
#pragma once

#include <cstdint>

#include "chip/ym_chip.h"
#include "common/song_timing.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

// n / d rounded to the nearest integer, ties to even (d > 0).
uint64_t RoundedQuotient(uint64_t n, uint64_t d);
// x * mul / div rounded likewise, without overflow wherever the result fits in 64 bits.
uint64_t ScaledRounded(uint64_t x, uint32_t mul, uint32_t div);
// The double nearest to n / d, ties to even (d > 0), put together from integers.
double NearestDouble(uint64_t n, uint64_t d);

// The timing of `chipClock` (Hz) and `frameRate` (millihertz) at `sampleRate` (Hz): the
// sequencer's FrameTiming and the chip's TickStep, every value below worked out afresh.
void SetTiming(FrameTiming& t, YmChip& chip, uint32_t sampleRate, uint32_t chipClock,
               uint32_t frameRate);

void UpdateTickStep(const FrameTiming& t, YmChip& chip);
// TicksPerFrame and the frame's FramePassBudget, both of the clock and the frame rate.
void UpdateTicksPerFrame(FrameTiming& t);
void UpdateSamplesPerFrame(FrameTiming& t);
int32_t TimerClockOf(uint32_t chipClock);

// Milliseconds of `frames` frames at `frameRate` millihertz, and sample pairs of them at `rate`.
uint64_t FramesToMs(uint64_t frames, uint32_t frameRate);
uint64_t FramesToPairs(uint64_t frames, uint32_t rate, uint32_t frameRate);

// A song's own timing: the chip clock its YM5!/YM6! header records when that lies within
// 1,000,000..3,000,000 Hz (the Amstrad CPC's 1 MHz to the fastest machines), else 2,000,000 Hz
// (the Atari ST, for which the format was made, and every YM2!/YM3!/YM3b); the frame rate it
// records when within 10..1000 Hz, else 50 Hz, in millihertz.
uint32_t SongChipClock(const YmSong& song);
uint32_t SongFrameRate(const YmSong& song);

// Switches between oversampled (1) and direct (0) rendering: every running time value changes
// unit (the effect timers, the frame clock, the render budget), and the chip's renderer follows.
void SetOversampled(Sequencer& sequencer, YmChip& chip, bool oversampled);

}  // namespace plinkbox
