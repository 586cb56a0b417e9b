// The chip's output level curve, shared by the layers that need it.
//
// LevelTable[i] is the output of level index 0..31 on a scale where 65535 is full level. Entry
// 2k + 1 is the output of the 4-bit fixed level k; the envelope walks all 32. The chip's volume
// tables are built from it (chip/, engine/), and the loader uses the odd entries to turn digidrum
// samples into the 4-bit level whose output is nearest, so both read the same curve.
#pragma once

#include <cstdint>

namespace plinkbox {

inline constexpr uint16_t LevelTable[32] = {
    0,     0,     190,   286,   375,   470,   560,   664,    //
    866,   1130,  1515,  1803,  2253,  2848,  3351,  3862,   //
    4844,  6058,  7290,  8559,  10474, 12878, 15297, 17787,  //
    21500, 26172, 30866, 35676, 42664, 50986, 58842, 65535,  //
};

}  // namespace plinkbox
