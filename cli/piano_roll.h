// The song as a picture: `plinkbox view` draws a stretch of a song as people read music, with
// cairo. From top to bottom: the title, one lane per voice (its notes on a pitch axis with note
// names, its loudness beneath, its effects marked and named), a noise lane (period, and the
// voices that use it), an envelope lane (period, and the shape written), and the time axis.
//
//   RollOptions options;  options.width = 1600;  options.startFrame = 0;  options.frames = 1500;
//   std::string error;
//   if (!DrawPianoRoll(song, options, out.Descriptor(), "roll.png", error)) fail(error);
//
// A note is what a voice plays at a pitch, at its level above 0 (or following the envelope), at
// the chip clock the song plays at (RollOptions::clock, 2000000 Hz on an Atari ST):
//   - a tone the mixer lets through: f = clock / (16 * tone period) Hz;
//   - without its tone, a voice following a repeating envelope (shapes 8 and 12, saws: f =
//     clock / (256 * envelope period); 10 and 14, triangles: half that); a Sync Buzzer (the
//     envelope restarted at each timer event with the shape of the voice's volume byte) the same
//     way, or, with a shape that holds at its end, f = the timer's rate;
//   - without its tone, a Sinus SID (its level stepped through a sine, eight timer events a
//     cycle): f = timer / 8.
// The effect timers count at 1.25 times the clock (2500000 Hz at 2 MHz) through the MC68901's
// predivisors. Times follow the frame rate (RollOptions::frameRate).
// Its pitch is 69 + 12 * log2(f / 440) on the MIDI scale, drawn at its exact height (a slide is
// a slope). Each voice's notes are filled with its colour (kVoiceColours) and nothing else in
// the picture uses those exact colours. No text covers another: a label without room (a note
// name, an effect's name, a time, a shape) is stacked below its neighbour or left out, and every
// text lies inside the picture, the title made smaller or cut to fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/song_timing.h"
#include "loader/ym_song.h"

namespace plinkbox::cli {

struct RollOptions {
    int width = 1600;  // pixels; the height follows from the lanes
    uint32_t startFrame = 0;
    uint32_t frames = 0;                     // 0: to the song's end
    uint32_t clock = kDefaultChipClock;      // Hz, the chip clock the song plays at
    uint32_t frameRate = kDefaultFrameRate;  // millihertz
    std::string title;                       // drawn at the top
};

struct Rgb {
    uint8_t r, g, b;
};
// Voices A, B, C.
inline constexpr Rgb kVoiceColours[3] = {{232, 84, 72}, {80, 184, 96}, {72, 128, 236}};

// The pitch of a tone period at a chip clock on the MIDI scale (69 = A4 = 440 Hz); periods 0 and
// 1 both count as 1, as the chip does.
double PitchOfPeriod(int period, uint32_t clock = kDefaultChipClock);
// "C4", "F#5", for the nearest whole pitch.
std::string NoteName(int pitch);

// The title drawn for `song`, read from the file `name`: its title, or the file's name without
// its directory for a song without one, and its author.
std::string RollTitle(const YmSong& song, const std::string& name);

// Where a text was drawn, in pixels: from its origin's left to its advance, from the font's
// ascent above the baseline to its descent below.
struct TextBox {
    double left, top, right, bottom;
    std::string text;
};

// Writes a PNG to `fd`; `name` is what messages call it. False with `error` "NAME: reason".
// `texts`, when given, receives every text drawn. Then frees cairo's and fontconfig's
// process-wide font caches: call it from one thread, while nothing else in the process uses
// cairo.
bool DrawPianoRoll(const YmSong& song, const RollOptions& options, int fd, const std::string& name,
                   std::string& error, std::vector<TextBox>* texts = nullptr);

}  // namespace plinkbox::cli
