/* A Windows host that loads Plinkbox.dll with LoadLibrary, as a user's program would, finds the
 * entry points by name and checks that the ordinals name the same functions, then drives them:
 * the failures first, then playing the host song through winmm, changing placement and volume
 * while it plays, stopping, playing again and freeing. Run under Wine by run_host.py, which
 * points ALSA at a file sink and checks the PCM that reached it.
 *
 *   windows_host DLL SONG SINK SAVED_FIRST_PLAY SETTING     (Windows paths)
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

typedef int(__stdcall* text_fn)(const char*);
typedef int(__stdcall* void_fn)(void);
typedef const char*(__stdcall* error_fn)(void);

static text_fn init_ym, play_ym, mode_ym, volume_ym;
static void_fn stop_ym, free_ym;
static error_fn error_ym;
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "windows_host: FAILED: %s (error_ym: \"%s\")\n", what, error_ym ? error_ym() : "");
        ++failures;
    }
}

static int fails_with(int result, const char* message) {
    return result == 0 && strcmp(error_ym(), message) == 0;
}

static int succeeds(int result) { return result == 1 && error_ym()[0] == '\0'; }

static LONGLONG file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

/* Waits until the sink holds `blocks` blocks (the first two are the ones play_ym queued). */
static int wait_for_sink(const char* path, long blocks) {
    for (int i = 0; i < 4000; ++i) {
        if (file_size(path) >= blocks * 65280) return 1;
        Sleep(5);
    }
    return 0;
}

static FARPROC entry(HMODULE dll, const char* name, WORD ordinal) {
    FARPROC by_name = GetProcAddress(dll, name);
    FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
    if (by_name == NULL || by_name != by_ordinal) {
        fprintf(stderr, "windows_host: %s is not export %u\n", name, (unsigned)ordinal);
        ++failures;
    }
    return by_name;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: windows_host DLL SONG SINK SAVED_FIRST_PLAY SETTING\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        fprintf(stderr, "windows_host: cannot load %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    volume_ym = (text_fn)(void (*)(void))entry(dll, "volume_ym", 1);
    mode_ym = (text_fn)(void (*)(void))entry(dll, "mode_ym", 2);
    stop_ym = (void_fn)(void (*)(void))entry(dll, "stop_ym", 3);
    play_ym = (text_fn)(void (*)(void))entry(dll, "play_ym", 4);
    free_ym = (void_fn)(void (*)(void))entry(dll, "free_ym", 5);
    init_ym = (text_fn)(void (*)(void))entry(dll, "init_ym", 6);
    error_ym = (error_fn)(void (*)(void))entry(dll, "error_ym", 7);
    if (failures) return 1;

    const char* song = argv[2];
    const char* sink = argv[3];
    char song_arg[MAX_PATH + 2], setting_arg[64], missing_arg[MAX_PATH + 16];
    snprintf(song_arg, sizeof song_arg, "x%s", song);
    snprintf(setting_arg, sizeof setting_arg, "x%s", argv[5]);
    snprintf(missing_arg, sizeof missing_arg, "x%s.missing", song);
    const char* no_player = "no player: call init_ym first";

    check(fails_with(stop_ym(), no_player), "stop_ym without a player");
    check(fails_with(play_ym(song_arg), no_player), "play_ym without a player");
    check(fails_with(mode_ym("x3"), no_player), "mode_ym without a player");
    check(fails_with(volume_ym("x9"), no_player), "volume_ym without a player");
    check(fails_with(init_ym(""), "'' is not a valid integer value"), "init_ym with an empty text");
    check(fails_with(init_ym("x$g"), "'$g' is not a valid integer value"), "init_ym $g");
    check(fails_with(stop_ym(), no_player), "a failed init_ym made no player");

    check(succeeds(init_ym(setting_arg)), "init_ym");
    check(fails_with(volume_ym("x1e3"), "'1e3' is not a valid integer value"), "volume_ym 1e3");
    check(succeeds(play_ym(missing_arg)), "play_ym of a missing file");
    check(file_size(sink) < 0, "a missing file plays nothing");
    check(succeeds(stop_ym()), "stop_ym after a missing file");

    check(succeeds(play_ym(song_arg)), "play_ym");
    check(wait_for_sink(sink, 2), "the song reaches the device");
    check(succeeds(mode_ym("x3")), "mode_ym during playback");
    check(succeeds(volume_ym("x$80")), "volume_ym during playback");
    check(succeeds(stop_ym()), "stop_ym");
    check(CopyFileA(sink, argv[4], FALSE) != 0, "saving the first play");

    check(succeeds(play_ym(song_arg)), "play_ym again");
    check(wait_for_sink(sink, 4), "the song and its refills reach the device again");
    check(succeeds(stop_ym()), "stop_ym again");
    check(succeeds(free_ym()), "free_ym");
    check(succeeds(free_ym()), "a second free_ym");
    check(fails_with(mode_ym("x1"), no_player), "mode_ym after free_ym");

    FreeLibrary(dll);
    if (failures) return 1;
    printf("windows_host: ok\n");
    return 0;
}
