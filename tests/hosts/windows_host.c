/* A Windows host that loads Plinkbox.dll with LoadLibrary, as a user's program would, finds the
 * entry points by name and checks that the ordinals name the same functions, then runs the host
 * scenario (host_scenario.h) through winmm. Run under Wine by run_host.py, which points ALSA at a
 * file sink and checks the PCM that reached it.
 *
 *   windows_host DLL SONG SINK SAVED_FIRST_PLAY SETTING     (Windows paths)
 *   windows_host DLL --jobs JOBS RESULTS
 *
 * The scenario runs with the x87 at 64-bit precision (where MinGW and Delphi programs start it)
 * and the x87's and SSE's rounding upward: the library must play what it plays whatever the
 * host has done with its FPU, on the host's thread (play_ym's first blocks) and on the device's.
 *
 * With --jobs (run_host.py --jobs) the host renders the jobs listed in JOBS through the player
 * API instead, three times over: with the x87's precision control as the program started, at 53
 * bits (a thread Windows starts) and at 64 bits. Each job line is "RATE OVERSAMPLED SEEK_MS SONG"
 * (SEEK_MS -1: from the start); the song is rendered from there to its end, and RESULTS gets
 * "SETTING INDEX PAIRS CRC" per job and setting, CRC being the CRC-32 of the PCM's bytes as zlib
 * computes it. The library must give the caller its control words back after every call.
 * Everything runs in this one process: under emulation every Wine process costs dearly.
 */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#define HOST_NAME "windows_host"

static long long host_file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

static void host_pause_ms(int ms) {
    Sleep((DWORD)ms);
}

static int host_copy_file(const char* from, const char* to) {
    return CopyFileA(from, to, FALSE) != 0;
}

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

/* ---- The FPU as a host sets it ------------------------------------------------------------ */

/* x87: precision control in bits 8-9 (2: 53 bits, 3: 64), rounding in bits 10-11 (2: upward).
 * MXCSR: rounding in bits 13-14, numbered alike. The library is built for SSE2, so both exist. */
static unsigned short x87_control(void) {
    unsigned short word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
static void set_x87_control(unsigned short word) {
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}
static unsigned int sse_control(void) {
    unsigned int word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}
static void set_sse_control(unsigned int word) {
    __asm__ __volatile__("ldmxcsr %0" : : "m"(word));
}

/* The library must leave the caller's control words as it found them (its flags aside). */
static void check_fpu_kept(unsigned short x87, unsigned int sse, const char* after) {
    if (x87_control() == x87 && (sse_control() & ~0x3Fu) == (sse & ~0x3Fu)) return;
    fprintf(stderr,
            "windows_host: FAILED: %s left the x87 control word 0x%04x (was 0x%04x), "
            "MXCSR 0x%08x (was 0x%08x)\n",
            after, x87_control(), x87, sse_control(), sse);
    ++failures;
}

/* ---- Render jobs through the player API -------------------------------------------------- */

typedef void*(__cdecl* create_fn)(void);
typedef void(__cdecl* destroy_fn)(void*);
typedef int(__cdecl* load_file_fn)(void*, const char*);
typedef int(__cdecl* set_int_fn)(void*, int);
typedef int(__cdecl* seek_fn)(void*, long long);
typedef size_t(__cdecl* render_fn)(void*, short*, size_t);
typedef const char*(__cdecl* player_error_fn)(const void*);

static uint32_t crc_table[256];

static uint32_t crc32_update(uint32_t crc, const unsigned char* p, size_t n) {
    crc = ~crc;
    while (n--) crc = crc_table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static int run_jobs(HMODULE dll, const char* jobs_path, const char* results_path) {
    create_fn create = (create_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_create");
    destroy_fn destroy = (destroy_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_destroy");
    load_file_fn load_file =
        (load_file_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_load_file");
    set_int_fn set_rate =
        (set_int_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_set_sample_rate");
    set_int_fn set_quality =
        (set_int_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_set_quality");
    seek_fn seek_ms = (seek_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_seek_ms");
    render_fn render = (render_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_render");
    player_error_fn player_error =
        (player_error_fn)(void (*)(void))GetProcAddress(dll, "plinkbox_error");
    if (!create || !destroy || !load_file || !set_rate || !set_quality || !seek_ms || !render ||
        !player_error) {
        fprintf(stderr, "windows_host: the player API is not exported\n");
        return 1;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
    FILE* results = fopen(results_path, "w");
    if (results == NULL) {
        fprintf(stderr, "windows_host: cannot write %s\n", results_path);
        return 1;
    }
    const unsigned short started = x87_control();
    const unsigned int sse = sse_control();
    const struct {
        const char* name;
        unsigned short x87;
    } settings[] = {
        {"as-started", started},
        {"precision-53", (unsigned short)((started & ~0x0300u) | 0x0200u)},
        {"precision-64", (unsigned short)((started & ~0x0300u) | 0x0300u)},
    };
    static short pcm[2 * 4096];
    for (size_t s = 0; s < sizeof settings / sizeof settings[0]; ++s) {
        FILE* jobs = fopen(jobs_path, "r");
        if (jobs == NULL) {
            fprintf(stderr, "windows_host: cannot read %s\n", jobs_path);
            fclose(results);
            return 1;
        }
        set_x87_control(settings[s].x87);
        char line[4096], song[4096];
        int index = 0;
        while (fgets(line, sizeof line, jobs) != NULL) {
            int rate, oversampled;
            long long seek;
            if (sscanf(line, "%d %d %lld %4095[^\r\n]", &rate, &oversampled, &seek, song) != 4)
                continue;
            void* player = create();
            if (player == NULL || set_rate(player, rate) != 0 ||
                set_quality(player, oversampled) != 0 || load_file(player, song) != 0 ||
                (seek >= 0 && seek_ms(player, seek) != 0)) {
                fprintf(stderr, "windows_host: FAILED: job %d (%s): %s\n", index, song,
                        player ? player_error(player) : "no player");
                ++failures;
            } else {
                check_fpu_kept(settings[s].x87, sse, "loading and seeking");
                unsigned long pairs = 0;
                uint32_t crc = 0;
                size_t n;
                while ((n = render(player, pcm, 4096)) > 0) {
                    crc = crc32_update(crc, (const unsigned char*)pcm, 4 * n);
                    pairs += (unsigned long)n;
                }
                check_fpu_kept(settings[s].x87, sse, "plinkbox_render");
                fprintf(results, "%s %d %lu %08lx\n", settings[s].name, index, pairs,
                        (unsigned long)crc);
            }
            if (player != NULL) destroy(player);
            ++index;
        }
        fclose(jobs);
    }
    set_x87_control(started);
    fclose(results);
    return 0;
}

int main(int argc, char** argv) {
    const int jobs = argc == 5 && strcmp(argv[2], "--jobs") == 0;
    if (argc != 6 && !jobs) {
        fprintf(stderr,
                "usage: windows_host DLL SONG SINK SAVED_FIRST_PLAY SETTING\n"
                "       windows_host DLL --jobs JOBS RESULTS\n");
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
    int failed;
    if (jobs) {
        failed = run_jobs(dll, argv[3], argv[4]) || failures;
    } else {
        /* The FPU as far from the library's own as a host can leave it. */
        const unsigned short x87 = x87_control();
        const unsigned int sse = sse_control();
        set_x87_control((unsigned short)((x87 & ~0x0F00u) | 0x0300u | 0x0800u));
        set_sse_control((sse & ~0x6000u) | 0x4000u);
        failed = run_scenario(argv[2], argv[3], argv[4], argv[5]);
        set_x87_control(x87);
        set_sse_control(sse);
    }
    FreeLibrary(dll);
    if (failed) return 1;
    printf("windows_host: ok\n");
    return 0;
}
