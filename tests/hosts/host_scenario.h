/* The scenario every real host runs against the seven entry points, once they are loaded the
 * platform's way: the failures first (no player yet, bad numbers), then playing the host song,
 * changing placement and volume while it plays, stopping, playing again and freeing.
 * run_host.py checks the PCM that reached ALSA's file sink.
 *
 * The including host defines HOST_NAME and, before including this file, three helpers:
 *   static long long host_file_size(const char* path);      -1 when there is no such file
 *   static void host_pause_ms(int ms);
 *   static int host_copy_file(const char* from, const char* to);
 * then fills the seven pointers and calls run_scenario. */
#ifndef PLINKBOX_HOST_SCENARIO_H
#define PLINKBOX_HOST_SCENARIO_H

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

typedef int(HOST_CALL* text_fn)(const char*);
typedef int(HOST_CALL* void_fn)(void);
typedef const char*(HOST_CALL* error_fn)(void);

static text_fn init_ym, play_ym, mode_ym, volume_ym;
static void_fn stop_ym, free_ym;
static error_fn error_ym;
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "%s: FAILED: %s (error_ym: \"%s\")\n", HOST_NAME, what,
                error_ym ? error_ym() : "");
        ++failures;
    }
}

static int fails_with(int result, const char* message) {
    return result == 0 && strcmp(error_ym(), message) == 0;
}

static int succeeds(int result) {
    return result == 1 && error_ym()[0] == '\0';
}

/* Waits until the sink holds `blocks` blocks (the first two are the ones play_ym queued). */
static int wait_for_sink(const char* path, long blocks) {
    for (int i = 0; i < 4000; ++i) {
        if (host_file_size(path) >= blocks * 65280LL) return 1;
        host_pause_ms(5);
    }
    return 0;
}

/* Returns the number of failed checks. */
static int run_scenario(const char* song, const char* sink, const char* saved_first_play,
                        const char* setting) {
    char song_arg[4096], setting_arg[64], missing_arg[4096];
    snprintf(song_arg, sizeof song_arg, "x%s", song);
    snprintf(setting_arg, sizeof setting_arg, "x%s", setting);
    snprintf(missing_arg, sizeof missing_arg, "x%s.missing", song);
    const char* no_player = "no player: call init_ym first";

    check(fails_with(stop_ym(), no_player), "stop_ym without a player");
    check(fails_with(play_ym(song_arg), no_player), "play_ym without a player");
    check(fails_with(mode_ym("x3"), no_player), "mode_ym without a player");
    check(fails_with(volume_ym("x9"), no_player), "volume_ym without a player");
    check(fails_with(init_ym(""), "'' is not a valid integer value"), "init_ym with an empty text");
    check(fails_with(init_ym("x"), "'' is not a valid integer value"),
          "init_ym with an empty value");
    check(fails_with(init_ym("x3.5"), "'3.5' is not a valid integer value"), "init_ym with 3.5");
    check(fails_with(init_ym("x$g"), "'$g' is not a valid integer value"), "init_ym $g");
    check(fails_with(stop_ym(), no_player), "a failed init_ym made no player");

    check(succeeds(init_ym(setting_arg)), "init_ym");
    check(fails_with(volume_ym("x12z"), "'12z' is not a valid integer value"), "volume_ym 12z");
    check(fails_with(volume_ym("x1e3"), "'1e3' is not a valid integer value"), "volume_ym 1e3");
    check(fails_with(mode_ym("x$"), "'$' is not a valid integer value"), "mode_ym $");
    check(succeeds(play_ym(missing_arg)), "play_ym of a missing file");
    check(host_file_size(sink) < 0, "a missing file plays nothing");
    check(succeeds(stop_ym()), "stop_ym after a missing file");

    check(succeeds(play_ym(song_arg)), "play_ym");
    check(wait_for_sink(sink, 2), "the song reaches the device");
    check(succeeds(mode_ym("x3")), "mode_ym during playback");
    check(succeeds(volume_ym("x$80")), "volume_ym during playback");
    check(succeeds(stop_ym()), "stop_ym");
    check(host_copy_file(sink, saved_first_play), "saving the first play");

    check(succeeds(play_ym(song_arg)), "play_ym again");
    check(wait_for_sink(sink, 4), "the song and its refills reach the device again");
    check(succeeds(stop_ym()), "stop_ym again");
    check(succeeds(free_ym()), "free_ym");
    check(succeeds(free_ym()), "a second free_ym");
    check(fails_with(mode_ym("x1"), no_player), "mode_ym after free_ym");
    return failures;
}

#endif
