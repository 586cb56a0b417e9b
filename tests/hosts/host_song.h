// The song the real-host tests play, built in code: a looping "YM6!" song with tones, an
// envelope voice and a SID voice, and no noise. Without noise the output does not depend on the
// chip's noise generator, which runs on across plays in a process, so a second play of the song
// sounds exactly like a first play rendered offline in a fresh process.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ym_engine.h"

namespace plinkbox::testing {

// The packed archive (an "-lh5-" LHA file holding the YM file).
std::vector<uint8_t> HostSongArchive();

// Another song, for changing songs during playback: one steady tone on each voice.
std::vector<uint8_t> SteadySongArchive();

// Applies init_ym's output setting to an engine, as the entry point's table gives it:
// 0..2: SetSampleRate(n) and direct rendering; 3: 44100 Hz oversampled; others: defaults.
void ApplySetting(CYmEngine& engine, int setting);

}  // namespace plinkbox::testing
