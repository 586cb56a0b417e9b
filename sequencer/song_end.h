// The end-of-song test the fill procedures share.
#pragma once

#include "engine/ym_engine.h"

namespace plinkbox {

// After FramesToPlay frames: with Loop set the count stays pinned at FramesToPlay and playback
// goes on (the wrap to LoopFrame is the caller's); without it the song is Finished. Returns
// true when finished.
inline bool ReachedSongEnd(CYmEngine& e) {
    if (e.FramesPlayed < e.FramesToPlay) return false;
    if (e.Loop) {
        e.FramesPlayed = e.FramesToPlay;
        return false;
    }
    e.Finished = 1;
    return true;
}

}  // namespace plinkbox
