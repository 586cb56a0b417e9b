/* A Windows host that loads Plinkbox.dll with LoadLibrary, as a user's program would, finds the
 * entry points by name and checks that the ordinals name the same functions, then runs the host
 * scenario (host_scenario.h) through winmm. Run under Wine by run_host.py, which points ALSA at a
 * file sink and checks the PCM that reached it.
 *
 *   windows_host DLL SONG SINK SAVED_FIRST_PLAY SETTING     (Windows paths)
 */
#include <windows.h>
#include <stdio.h>

#define HOST_NAME "windows_host"

static long long host_file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

static void host_pause_ms(int ms) { Sleep((DWORD)ms); }

static int host_copy_file(const char* from, const char* to) { return CopyFileA(from, to, FALSE) != 0; }

#include "host_scenario.h"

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
    const int failed = run_scenario(argv[2], argv[3], argv[4], argv[5]);
    FreeLibrary(dll);
    if (failed) return 1;
    printf("windows_host: ok\n");
    return 0;
}
