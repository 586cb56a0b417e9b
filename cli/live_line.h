// The line `plinkbox play` redraws on a terminal while a song plays, as a pure function of what
// is playing, so that what it shows (and that it never wraps) can be checked without a device.
//
//   LiveState s;  s.title = "Overture - Plinkbox"; s.pairs = heard; ...
//   std::fputs(("\r" + LiveLine(s, TerminalWidth()) + "\x1b[K").c_str(), stderr);
//
// It shows the position in the song (not the time since pressing play): after the last frame a
// looping song continues at its loop frame, and the line counts the passes.
#pragma once

#include <cstdint>
#include <string>

#include "common/song_timing.h"

namespace plinkbox::cli {

struct LiveState {
    std::string title;  // UTF-8
    int index = 1;      // the song's number in the list, from 1
    int count = 1;
    uint64_t pairs = 0;  // heard so far, from the song's start (seeks included)
    uint32_t rate = 44100;
    int64_t frames = 0;  // of the song
    int64_t loopFrame = 0;
    uint32_t frameRate = kDefaultFrameRate;  // millihertz
    uint32_t clock = kDefaultChipClock;      // Hz; shown when not 2 MHz
    bool paused = false;
    bool looping = false;  // plays on for ever (--loops 0, or the L key)
    int volume = 255;
    int stereo = 1;  // 0..6
    int mute = 0;
    uint8_t levels[3] = {};  // per voice: 0..15, 16 when it follows the envelope
};

// Where `pairs` lies in the song: the pass (1 the first time through) and the time into the song.
struct SongPosition {
    int64_t pass = 1;
    int64_t ms = 0;
};
SongPosition PositionInSong(uint64_t pairs, uint32_t rate, int64_t frames, int64_t loopFrame,
                            uint32_t frameRate = kDefaultFrameRate);

// The line, at most width - 1 columns (the last column would make some terminals wrap). The
// per-voice level meter joins in when the terminal is wide enough for it.
std::string LiveLine(const LiveState& state, int width);

}  // namespace plinkbox::cli
