/* Plinkbox: the library's C interface, for host programs (C, Python ctypes, Windows programs).
 *
 * One player per process. Call init_ym first, then play_ym / stop_ym / mode_ym / volume_ym in
 * any order, and free_ym at the end; all from one thread. Playback runs on the sound device's
 * own thread between play_ym and stop_ym.
 *
 * Text arguments: every argument is a zero-terminated 8-bit text whose FIRST CHARACTER IS
 * IGNORED (pass any character, e.g. "x3" for 3). A null pointer counts as an empty text.
 * Numbers are signed 32-bit decimal, with optional leading blanks and sign; "$", "x" or "0x"
 * (either case) selects hexadecimal ("x$80" is 128). Anything else fails.
 *
 * Results: 1 on success, 0 on failure. After a failure error_ym() gives the message, e.g.
 * "'abc' is not a valid integer value", "no player: call init_ym first" or a sound-device
 * failure "[WaveOutOpen]\r\n<device text>"; after a success it gives "". The text belongs to
 * the library and stays valid until the next call. A call refused for its argument or for want
 * of a player changes nothing. After a sound-device failure playback is stopped (except when
 * only the second block of a new play failed: the first keeps playing); a player whose device
 * failed to stop stays, and free_ym may be called again.
 *
 *   init_ym(setting)  0: 11025 Hz direct, 1: 22050 Hz direct, 2: 44100 Hz direct,
 *                     3 or any other number: 44100 Hz oversampled. A second init_ym stops and
 *                     destroys the player before making the new one.
 *   play_ym(file)     loads the LHA-packed YM song and plays it, looping, until stop_ym, the
 *                     next play_ym or free_ym. A song that does not load is not a failure of
 *                     the call: a file that is missing, cannot be read (a directory), is empty,
 *                     too short, not an archive, damaged or holds no song plays nothing, and
 *                     play_ym still returns 1 (error_ym gives ""). It fails only without a
 *                     player or when the sound device fails.
 *   stop_ym()         stops playback; stopping a player that is not playing does nothing.
 *   mode_ym(n)        stereo placement 1..8 (1: every voice on both sides, 2..7: the six
 *                     left/centre/right arrangements of voices A, B, C, 8: keep); another
 *                     number re-applies the last valid choice.
 *   volume_ym(n)      master volume, clamped to 0..255.
 *   free_ym()         stops and destroys the player; a second free_ym does nothing.
 *
 * Exit: a host may exit (return from main, exit(), an interpreter's exit) with a song playing,
 * with or without free_ym; playback ends with the process. On Linux the library may also be
 * unloaded (dlclose) while a song plays: it stops the song first. On Windows call free_ym
 * before FreeLibrary.
 *
 * Windows: Plinkbox.dll exports these with the standard calling convention (__stdcall),
 * undecorated, ordinals volume_ym 1, mode_ym 2, stop_ym 3, play_ym 4, free_ym 5, init_ym 6,
 * error_ym 7. Linux: libplinkbox.so exports these seven names (beside the player API of
 * plinkbox_player.h).
 */
#ifndef PLINKBOX_H
#define PLINKBOX_H

#if defined(_WIN32)
#define PLINKBOX_CALL __stdcall
#define PLINKBOX_EXPORT
#else
#define PLINKBOX_CALL
#define PLINKBOX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

PLINKBOX_EXPORT int PLINKBOX_CALL init_ym(const char* setting);
PLINKBOX_EXPORT int PLINKBOX_CALL play_ym(const char* file_name);
PLINKBOX_EXPORT int PLINKBOX_CALL stop_ym(void);
PLINKBOX_EXPORT int PLINKBOX_CALL free_ym(void);
PLINKBOX_EXPORT int PLINKBOX_CALL mode_ym(const char* placement);
PLINKBOX_EXPORT int PLINKBOX_CALL volume_ym(const char* volume);
PLINKBOX_EXPORT const char* PLINKBOX_CALL error_ym(void);

#ifdef __cplusplus
}
#endif

#endif
