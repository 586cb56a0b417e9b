/* A host that ends while a song plays, the ways programs end: it loads the library as a user's
 * program would (dlopen on Linux, LoadLibrary on Windows), plays the song, waits until the sound
 * has reached the device, and then leaves as HOW says:
 *
 *   return       returns from main with the song playing (no stop_ym, no free_ym)
 *   exit         calls exit(0) with the song playing
 *   free-return  free_ym, then returns from main
 *   free-exit    free_ym, then exit(0)
 *   unload       unloads the library with the song playing, then returns (Linux only)
 *
 *   exit_host LIBRARY SONG SINK HOW
 *
 * Whatever HOW is, the process must end by itself with status 0; run_exit_hosts.py checks that
 * and that the song did reach the sink (ALSA's file plugin, which HOME's .asoundrc names). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define HOST_CALL __stdcall
typedef HMODULE library_t;
static library_t open_library(const char* path) {
    return LoadLibraryA(path);
}
static void* find(library_t library, const char* name) {
    return (void*)(INT_PTR)GetProcAddress(library, name);
}
static const char* load_failure(void) {
    return "LoadLibrary failed";
}
static void pause_ms(int ms) {
    Sleep((DWORD)ms);
}
static long long file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#define HOST_CALL
typedef void* library_t;
static library_t open_library(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* find(library_t library, const char* name) {
    return dlsym(library, name);
}
static const char* load_failure(void) {
    return dlerror();
}
static void pause_ms(int ms) {
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, NULL);
}
static long long file_size(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? (long long)st.st_size : -1;
}
#endif

typedef int(HOST_CALL* text_fn)(const char*);
typedef int(HOST_CALL* void_fn)(void);
typedef const char*(HOST_CALL* error_fn)(void);

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: exit_host LIBRARY SONG SINK HOW\n");
        return 2;
    }
    const char* how = argv[4];
    library_t library = open_library(argv[1]);
    if (!library) {
        fprintf(stderr, "exit_host: cannot load %s: %s\n", argv[1], load_failure());
        return 1;
    }
    text_fn init_ym, play_ym;
    void_fn free_ym;
    error_fn error_ym;
    /* Function pointers read from the loader's object pointers, as POSIX and Windows allow. */
    *(void**)&init_ym = find(library, "init_ym");
    *(void**)&play_ym = find(library, "play_ym");
    *(void**)&free_ym = find(library, "free_ym");
    *(void**)&error_ym = find(library, "error_ym");
    if (!init_ym || !play_ym || !free_ym || !error_ym) {
        fprintf(stderr, "exit_host: an entry point is missing\n");
        return 1;
    }

    char song[4096];
    snprintf(song, sizeof song, "x%s", argv[2]);
    if (init_ym("x3") != 1 || play_ym(song) != 1) {
        fprintf(stderr, "exit_host: cannot play the song: %s\n", error_ym());
        return 1;
    }
    /* Two blocks are queued by play_ym; a third means the device's thread is refilling. */
    int waited = 0;
    while (file_size(argv[3]) < 3 * 65280LL) {
        if (++waited > 4000) {
            fprintf(stderr, "exit_host: the song does not reach the device\n");
            return 1;
        }
        pause_ms(5);
    }
    printf("exit_host: playing, leaving by %s\n", how);
    fflush(stdout);

    if (strncmp(how, "free-", 5) == 0) {
        if (free_ym() != 1) {
            fprintf(stderr, "exit_host: free_ym: %s\n", error_ym());
            return 1;
        }
        how += 5;
    }
    if (strcmp(how, "exit") == 0) exit(0);
#if !defined(_WIN32)
    if (strcmp(how, "unload") == 0) {
        if (dlclose(library) != 0) {
            fprintf(stderr, "exit_host: dlclose: %s\n", dlerror());
            return 1;
        }
        return 0;
    }
#endif
    if (strcmp(how, "return") == 0) return 0;
    fprintf(stderr, "exit_host: unknown way to leave: %s\n", argv[4]);
    return 2;
}
