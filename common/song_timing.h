// The timing a YM song plays at when it records none of its own: the chip clock and frame rate
// of the Atari ST, for which the format was made. Every "YM2!", "YM3!" and "YM3b" song, and every
// "YM5!"/"YM6!" song whose header gives no usable clock or rate, plays at these; the seven
// exported functions play every song at them.
#pragma once

#include <cstdint>

namespace plinkbox {

inline constexpr uint32_t kDefaultChipClock = 2000000;  // Hz
inline constexpr uint32_t kDefaultFrameRate = 50000;    // millihertz (50 Hz)

}  // namespace plinkbox
