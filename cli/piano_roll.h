// The song as a picture: `plinkbox view` draws a stretch of a song as people read music, with
// cairo. From top to bottom: the title, one lane per voice (its notes on a pitch axis with note
// names, its loudness beneath, its effects marked), a noise lane (period, and the voices that
// use it), an envelope lane (period, and the shape written), and the time axis.
//
//   RollOptions options;  options.width = 1600;  options.startFrame = 0;  options.frames = 1500;
//   std::string error;
//   if (!DrawPianoRoll(song, options, out.Descriptor(), "roll.png", error)) fail(error);
//
// A note is a tone the mixer lets through on a voice with a level above 0 (or following the
// envelope); its pitch is that of the tone period, f = 2000000 / (16 * period) Hz, at
// 69 + 12 * log2(f / 440) on the MIDI scale, drawn at its exact height (a slide is a slope).
// Each voice's notes are filled with its colour (kVoiceColours) and nothing else in the
// picture uses those exact colours.
#pragma once

#include <cstdint>
#include <string>

#include "loader/ym_song.h"

namespace plinkbox::cli {

struct RollOptions {
    int width = 1600;        // pixels; the height follows from the lanes
    uint32_t startFrame = 0;
    uint32_t frames = 0;     // 0: to the song's end
    std::string title;       // drawn at the top
};

struct Rgb {
    uint8_t r, g, b;
};
// Voices A, B, C.
inline constexpr Rgb kVoiceColours[3] = {{232, 84, 72}, {80, 184, 96}, {72, 128, 236}};

// The pitch of a tone period on the MIDI scale (69 = A4 = 440 Hz); periods 0 and 1 both count
// as 1, as the chip does.
double PitchOfPeriod(int period);
// "C4", "F#5", for the nearest whole pitch.
std::string NoteName(int pitch);

// Writes a PNG to `fd`; `name` is what messages call it. False with `error` "NAME: reason".
// Then frees cairo's and fontconfig's process-wide font caches: call it from one thread, while
// nothing else in the process uses cairo.
bool DrawPianoRoll(const YmSong& song, const RollOptions& options, int fd, const std::string& name,
                   std::string& error);

}  // namespace plinkbox::cli
