/* A C host that loads libplinkbox.so with dlopen, as a user's program would, and drives the
 * seven entry points: the failures first, then playing the host song, changing placement and
 * volume while it plays, stopping, playing again and freeing. run_host.py checks the PCM that
 * reached ALSA's file sink.
 *
 *   c_host LIBRARY SONG SINK SAVED_FIRST_PLAY SETTING
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

typedef int (*text_fn)(const char*);
typedef int (*void_fn)(void);
typedef const char* (*error_fn)(void);

static text_fn init_ym, play_ym, mode_ym, volume_ym;
static void_fn stop_ym, free_ym;
static error_fn error_ym;
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "c_host: FAILED: %s (error_ym: \"%s\")\n", what, error_ym ? error_ym() : "");
        ++failures;
    }
}

static int fails_with(int result, const char* message) {
    return result == 0 && strcmp(error_ym(), message) == 0;
}

static int succeeds(int result) { return result == 1 && error_ym()[0] == '\0'; }

static long file_size(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

/* Waits until the sink holds `blocks` blocks (the first two are the ones play_ym queued). */
static int wait_for_sink(const char* path, long blocks) {
    for (int i = 0; i < 4000; ++i) {
        if (file_size(path) >= blocks * 65280) return 1;
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, NULL);
    }
    return 0;
}

static int copy_file(const char* from, const char* to) {
    FILE* in = fopen(from, "rb");
    FILE* out = fopen(to, "wb");
    char buffer[65536];
    size_t n;
    int ok = in != NULL && out != NULL;
    while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
    if (in) fclose(in);
    if (out && fclose(out) != 0) ok = 0;
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: c_host LIBRARY SONG SINK SAVED_FIRST_PLAY SETTING\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 1;
    }
    /* Reading a function pointer from dlsym's object pointer, as POSIX allows. */
    *(void**)&init_ym = dlsym(library, "init_ym");
    *(void**)&play_ym = dlsym(library, "play_ym");
    *(void**)&stop_ym = dlsym(library, "stop_ym");
    *(void**)&free_ym = dlsym(library, "free_ym");
    *(void**)&mode_ym = dlsym(library, "mode_ym");
    *(void**)&volume_ym = dlsym(library, "volume_ym");
    *(void**)&error_ym = dlsym(library, "error_ym");
    if (!init_ym || !play_ym || !stop_ym || !free_ym || !mode_ym || !volume_ym || !error_ym) {
        fprintf(stderr, "c_host: an entry point is missing\n");
        return 1;
    }
    const char* song = argv[2];
    const char* sink = argv[3];
    char song_arg[4096], setting_arg[64], missing_arg[4096];
    snprintf(song_arg, sizeof song_arg, "x%s", song);
    snprintf(setting_arg, sizeof setting_arg, "x%s", argv[5]);
    snprintf(missing_arg, sizeof missing_arg, "x%s.missing", song);
    const char* no_player = "no player: call init_ym first";

    check(fails_with(stop_ym(), no_player), "stop_ym without a player");
    check(fails_with(play_ym(song_arg), no_player), "play_ym without a player");
    check(fails_with(mode_ym("x3"), no_player), "mode_ym without a player");
    check(fails_with(volume_ym("x9"), no_player), "volume_ym without a player");
    check(fails_with(init_ym("x"), "'' is not a valid integer value"), "init_ym with an empty value");
    check(fails_with(init_ym("x3.5"), "'3.5' is not a valid integer value"), "init_ym with 3.5");
    check(fails_with(stop_ym(), no_player), "a failed init_ym made no player");

    check(succeeds(init_ym(setting_arg)), "init_ym");
    check(fails_with(volume_ym("x12z"), "'12z' is not a valid integer value"), "volume_ym 12z");
    check(fails_with(mode_ym("x$"), "'$' is not a valid integer value"), "mode_ym $");
    check(succeeds(play_ym(missing_arg)), "play_ym of a missing file");
    check(file_size(sink) < 0, "a missing file plays nothing");
    check(succeeds(stop_ym()), "stop_ym after a missing file");

    check(succeeds(play_ym(song_arg)), "play_ym");
    check(wait_for_sink(sink, 2), "the song reaches the device");
    check(succeeds(mode_ym("x3")), "mode_ym during playback");
    check(succeeds(volume_ym("x$80")), "volume_ym during playback");
    check(succeeds(stop_ym()), "stop_ym");
    check(copy_file(sink, argv[4]), "saving the first play");

    check(succeeds(play_ym(song_arg)), "play_ym again");
    check(wait_for_sink(sink, 4), "the song and its refills reach the device again");
    check(succeeds(stop_ym()), "stop_ym again");
    check(succeeds(free_ym()), "free_ym");
    check(succeeds(free_ym()), "a second free_ym");
    check(fails_with(mode_ym("x1"), no_player), "mode_ym after free_ym");

    dlclose(library);
    if (failures) return 1;
    printf("c_host: ok\n");
    return 0;
}
