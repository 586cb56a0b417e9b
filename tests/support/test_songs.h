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

// `bytes` with `with` written over it from offset `at` (a broken field in a valid fixture).
inline std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

}  // namespace plinkbox::testing
