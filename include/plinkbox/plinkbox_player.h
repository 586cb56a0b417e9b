/* plinkbox_player.h - the Plinkbox player API for C (and every language with a C FFI).
 *
 * A player holds one YM chiptune (LHA archive or raw YM file, every version YM2! to YM6!),
 * emulates the YM2149 bit-exactly and renders signed 16-bit stereo PCM on demand. Players are
 * independent: make as many as you like, on as many threads as you like.
 *
 *   plinkbox_player* p = plinkbox_create();          // 44100 Hz, oversampled, preset abc
 *   if (plinkbox_load_file(p, "song.lzh") != 0) {    // or plinkbox_load(p, bytes, size)
 *       fprintf(stderr, "%s\n", plinkbox_error(p));  // "song.lzh: archive is damaged (...)"
 *   }
 *   short pcm[2 * 1024];
 *   size_t n;
 *   while ((n = plinkbox_render(p, pcm, 1024)) > 0) consume(pcm, n);  // L,R interleaved
 *   plinkbox_destroy(p);
 *
 * Rendering is pull-based: nothing happens between calls, and no thread is started. Settings
 * may be changed between render calls at any time; the next render call uses them.
 *
 * Errors. Functions that can fail return 0 on success or one of the PLINKBOX_ERROR_ codes
 * below; plinkbox_error() then gives a one-line message that names the file and the reason.
 * A call that fails for its argument (a rate out of range, say) changes nothing. No C++
 * exception ever leaves the library; running out of memory is PLINKBOX_ERROR_NO_MEMORY.
 * A null player pointer is accepted everywhere and fails with PLINKBOX_ERROR_BAD_ARGUMENT
 * (or returns 0, "" or NULL where a function has no error code).
 *
 * Strings. Every string the library returns belongs to the player and stays valid until the
 * next call on the same player that loads, fails or destroys (and, for plinkbox_meta, until the
 * next plinkbox_meta call with the same key: texts of different keys may be used together, as
 * in one printf); copy it to keep it. Strings passed in are read during the call only. Song
 * texts are returned as UTF-8, decoded once when the song is loaded: a text stored as valid
 * UTF-8 is kept as it is, any other is read as Latin-1 (the 8-bit texts of older tools).
 * Control characters in them (a comment's line breaks, say) are kept: escape or replace them
 * before showing a text on a terminal.
 *
 * Threads. One player must not be used by two threads at the same time (guard it yourself if
 * you share it); different players share nothing and may be used from different threads freely.
 * Nothing here reads an environment variable or a configuration file.
 *
 * Calling convention: the platform's ordinary C convention (cdecl on 32-bit Windows), unlike
 * the seven stdcall entry points of plinkbox.h.
 */
#ifndef PLINKBOX_PLAYER_H
#define PLINKBOX_PLAYER_H

#include <stddef.h>

#include "plinkbox/version.h"

#if defined(_WIN32)
#define PLINKBOX_PLAYER_API
#else
#define PLINKBOX_PLAYER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define PLINKBOX_OK 0
#define PLINKBOX_ERROR_NOT_AN_ARCHIVE 1  /* neither an LHA archive nor a raw YM file */
#define PLINKBOX_ERROR_METHOD 2          /* an LHA method other than -lh0-, -lh5-, -lh6-, -lh7- */
#define PLINKBOX_ERROR_SIZE 3            /* unpacked size 0 or above the 64 MiB limit */
#define PLINKBOX_ERROR_DAMAGED 4         /* the packed data is not a valid stream, or cut short */
#define PLINKBOX_ERROR_CRC 5             /* the member's CRC-16 does not match: archive damaged */
#define PLINKBOX_ERROR_UNKNOWN_VERSION 6 /* the file is not one of YM2!, YM3!, YM3b, YM5!, YM6! */
#define PLINKBOX_ERROR_TRUNCATED 7    /* header, drums, texts or frames run past the song's end */
#define PLINKBOX_ERROR_IO 8           /* the file is missing, a directory, or cannot be read */
#define PLINKBOX_ERROR_BAD_ARGUMENT 9 /* a value out of range, or a null pointer */
#define PLINKBOX_ERROR_NO_SONG 10     /* the call needs a loaded song */
#define PLINKBOX_ERROR_NO_MEMORY 11

typedef struct plinkbox_player plinkbox_player;

/* A new player: 44100 Hz, oversampled, preset abc (A left, B centre, C right), full stereo
 * separation (100), volume 255, no loop, nothing muted, no song. NULL when out of memory. Free
 * it with plinkbox_destroy. */
PLINKBOX_PLAYER_API plinkbox_player* plinkbox_create(void);

/* Frees the player and everything it returned. NULL does nothing. */
PLINKBOX_PLAYER_API void plinkbox_destroy(plinkbox_player* player);

/* Loads a song from memory: an LHA archive whose first member is packed with -lh0-, -lh5-,
 * -lh6- or -lh7- (header levels 0 to 2), or a raw YM file. The bytes are copied; the caller
 * keeps ownership of `data`. The member's CRC-16 is checked. On success the player is at the
 * start of the new song; on failure the previous song stays loaded and playing. */
PLINKBOX_PLAYER_API int plinkbox_load(plinkbox_player* player, const void* data, size_t size);

/* The same, reading the file `path` (a zero-terminated path in the platform's encoding). */
PLINKBOX_PLAYER_API int plinkbox_load_file(plinkbox_player* player, const char* path);

/* The message of the last failed call on this player, "" after a call that succeeded. */
PLINKBOX_PLAYER_API const char* plinkbox_error(const plinkbox_player* player);

/* Output rate, 8000..96000 Hz. The position in the song (in milliseconds) is kept. */
PLINKBOX_PLAYER_API int plinkbox_set_sample_rate(plinkbox_player* player, int hz);

/* 1: oversampled (the chip runs tick by tick, each sample averages its ticks; the default),
 * 0: direct (one chip step per sample, faster, more aliasing). The position is kept. */
PLINKBOX_PLAYER_API int plinkbox_set_quality(plinkbox_player* player, int oversampled);

/* Stereo placement 0..6, numbered as mode_ym's 1..7: 0 every voice on both sides, 1 abc
 * (A left, B centre, C right; the default), 2 acb, 3 bac, 4 bca, 5 cab, 6 cba. */
PLINKBOX_PLAYER_API int plinkbox_set_stereo(plinkbox_player* player, int preset);

/* Master volume 0..255 (255 the default; the scale is exponential, as the chip's). */
PLINKBOX_PLAYER_API int plinkbox_set_volume(plinkbox_player* player, int volume);

/* 0: the song plays once and rendering stops at its end (the default); 1: it loops for ever. */
PLINKBOX_PLAYER_API int plinkbox_set_loop(plinkbox_player* player, int loop);

/* Voices to silence: bit 0 voice A, bit 1 B, bit 2 C (0..7). Takes effect at the next render. */
PLINKBOX_PLAYER_API int plinkbox_set_mute(plinkbox_player* player, int voice_mask);

/* Stereo separation in percent, 0..100: 100 (the default) leaves the placement's two sides as
 * they are; 0 puts the same mix on both; between, each side takes its own signal and the
 * other side's in proportion,
 *     L' = (L * (100 + percent) + R * (100 - percent)) / 200   (R' alike),
 * rounded to nearest with halves to the even neighbour, in integer arithmetic, so the samples
 * are the same on every platform. At 0 both sides are (L + R) / 2 rounded so: the mono mix.
 * Takes effect at the next render. plinkbox_separation gives the value in use (0 for NULL). */
PLINKBOX_PLAYER_API int plinkbox_set_separation(plinkbox_player* player, int percent);
PLINKBOX_PLAYER_API int plinkbox_separation(const plinkbox_player* player);

/* The timing a song plays at. By default a song plays at its own: the chip clock its YM5!/YM6!
 * header records when within 1000000..3000000 Hz (a ZX Spectrum's 1773400, an Amstrad CPC's
 * 1000000, an Atari ST's 2000000), else 2000000 Hz; the frame rate it records when within
 * 10..1000 Hz, else 50 Hz. YM2!, YM3! and YM3b record neither: 2000000 Hz and 50 Hz.
 * plinkbox_set_clock sets the chip clock in Hz (100000..4000000; 0: the song's again), which
 * sets the pitch (a tone period P sounds at clock / (16 P) Hz) and the effects' timers;
 * plinkbox_set_frame_rate sets the frames per second in millihertz (1000..1000000, so the
 * Pentagon's 48.828125 Hz is 48828; 0: the song's again), which sets the speed. Both hold for
 * every song loaded after them. A change takes effect at once, as an exact seek to the same
 * point of the song would: a new clock at the same time, a new frame rate at the same frame;
 * plinkbox_duration_ms and the positions follow the frame rate. The clock and frame rate in use
 * (the song's or those set) are given by plinkbox_clock (Hz) and plinkbox_frame_rate
 * (millihertz); 0 for a null player. At 2000000 Hz and 50 Hz a player renders what the exported
 * library (plinkbox.h) renders at the same settings. */
PLINKBOX_PLAYER_API int plinkbox_set_clock(plinkbox_player* player, long hz);
PLINKBOX_PLAYER_API int plinkbox_set_frame_rate(plinkbox_player* player, long millihertz);
PLINKBOX_PLAYER_API long plinkbox_clock(const plinkbox_player* player);
PLINKBOX_PLAYER_API long plinkbox_frame_rate(const plinkbox_player* player);

/* Song information by key; "" for an unknown key or when no song is loaded.
 *   "format"     the YM identifier: "YM2!", "YM3!", "YM3b", "YM5!" or "YM6!"
 *   "title", "author", "comment"   the song's texts, in UTF-8 (YM5!/YM6! only; "" otherwise);
 *                the comment without the blanks and control characters around it
 *   "container"  "lha" or "raw"
 *   "method"     the LHA method, e.g. "-lh5-" ("" for a raw file)
 */
PLINKBOX_PLAYER_API const char* plinkbox_meta(const plinkbox_player* player, const char* key);

/* Frames in the song, the frame it loops to, and its length: the frames at the frame rate in
 * use (20 ms each at 50 Hz), rounded to the millisecond. 0 when no song is loaded. A render with
 * loop off ends at that length, or, where an effect's timer runs in the last frame, at that
 * frame's first effect event, up to one frame earlier, as the original engine ends a song; with
 * loop on the last frame plays whole. */
PLINKBOX_PLAYER_API long long plinkbox_frames(const plinkbox_player* player);
PLINKBOX_PLAYER_API long long plinkbox_loop_frame(const plinkbox_player* player);
PLINKBOX_PLAYER_API long long plinkbox_duration_ms(const plinkbox_player* player);

/* Renders up to `pairs` stereo sample pairs into `out` (2 * pairs shorts, left first) and
 * returns how many it wrote: `pairs`, fewer only at the end of a song that does not loop, 0
 * after the end or when no song is loaded. */
PLINKBOX_PLAYER_API size_t plinkbox_render(plinkbox_player* player, short* out, size_t pairs);

/* Moves to `ms` milliseconds from the start: the next render gives exactly what rendering from
 * the start and dropping round(ms * rate / 1000) pairs would give, with loop on or off. Costs a
 * small fraction of rendering that far (the chip is advanced without making sound). A position
 * past the end of a song that does not loop leaves the player at its end. A position beyond
 * 2^36 ms (over two years) counts as 2^36 ms. */
PLINKBOX_PLAYER_API int plinkbox_seek_ms(plinkbox_player* player, long long ms);

/* Milliseconds rendered since the start (or the seek target), rounded; grows without bound
 * while a song loops. 0 when no song is loaded. */
PLINKBOX_PLAYER_API long long plinkbox_position_ms(const plinkbox_player* player);

/* Copies the chip's registers R0..R13 as they are now into `regs`. */
PLINKBOX_PLAYER_API int plinkbox_registers(const plinkbox_player* player, unsigned char regs[14]);

/* Copies each voice's output level as it is now into `levels` (A, B, C), 0..31 on the chip's
 * 32-step scale: a fixed volume V (R8-R10 bits 0-3) is step 2V + 1, a voice following the
 * envelope (bit 4) is at the envelope generator's step, which moves between render calls. The
 * tone and noise gates and the muted voices are not applied. What a level meter shows. */
PLINKBOX_PLAYER_API int plinkbox_voice_levels(const plinkbox_player* player,
                                              unsigned char levels[3]);

/* The version of the library as built, "MAJOR.MINOR.PATCH" (PLINKBOX_VERSION_STRING of its
 * headers); a static text. */
PLINKBOX_PLAYER_API const char* plinkbox_version(void);

#ifdef __cplusplus
}
#endif

#endif
