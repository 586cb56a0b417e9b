/* A host that drives the seven entry points through many random cycles on a real sound device
 * (ALSA's null PCM, which run_stress_host.py makes the default), checking every result, and
 * watching its own memory.
 *
 *   stress_host DIR SONG CYCLES SEED [HEAP_KIB RSS_KIB]
 *
 * One cycle: init_ym (now and then with a bad number, which must change nothing), one to five
 * calls of play_ym, stop_ym, mode_ym and volume_ym in random order and with random arguments,
 * now and then 50 ms apart
 * (play_ym mostly of the song, otherwise of a file that does not load: missing, empty, ten
 * bytes, text, a directory), then mostly free_ym (otherwise the next init_ym replaces the
 * player), and sometimes a call without a player. Every result and error_ym text is the one the
 * header promises; ALSA's null device never fails.
 *
 * Memory: the heap in use (mallinfo2) and the resident size are sampled after the first tenth
 * of the cycles and then every twentieth, each time between cycles with no player; with
 * HEAP_KIB and RSS_KIB given, growth beyond them from that first sample to any later one fails.
 * (Not under sanitizers, which keep freed memory aside on purpose.) The host ends by returning from
 * main with a song playing. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "plinkbox/plinkbox.h"

static const char* const kNoPlayer = "no player: call init_ym first";
static int failures = 0;
static long cycle = 0;

static unsigned long long state;
static unsigned next_random(unsigned below) {
    /* 64-bit linear congruential generator (Knuth's MMIX constants); the high bits are used. */
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)((state >> 33) % below);
}

static void expect(int result, int wanted, const char* message, const char* call, const char* arg) {
    const char* got = error_ym();
    if (result == wanted && strcmp(got, message) == 0) return;
    fprintf(stderr, "stress_host: cycle %ld: %s(\"%s\") gave %d \"%s\", wanted %d \"%s\"\n", cycle,
            call, arg, result, got, wanted, message);
    if (++failures >= 10) exit(1);
}

static void write_file(const char* path, const char* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) {
        perror(path);
        exit(1);
    }
}

static void pause_ms(int ms) {
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, NULL);
}

struct memory {
    long long heap;     /* bytes in use on the heap */
    long long resident; /* bytes */
};

static struct memory measure(void) {
    struct memory m = {0, 0};
    const struct mallinfo2 info = mallinfo2();
    m.heap = (long long)(info.uordblks + info.hblkhd);
    FILE* f = fopen("/proc/self/statm", "r");
    long long size = 0, resident = 0;
    if (f != NULL && fscanf(f, "%lld %lld", &size, &resident) == 2)
        m.resident = resident * sysconf(_SC_PAGESIZE);
    if (f != NULL) fclose(f);
    return m;
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        fprintf(stderr, "usage: stress_host DIR SONG CYCLES SEED [HEAP_KIB RSS_KIB]\n");
        return 2;
    }
    const char* dir = argv[1];
    const long cycles = atol(argv[3]);
    state = strtoull(argv[4], NULL, 10);
    const int check_memory = argc == 7;
    const long long heap_limit = check_memory ? atoll(argv[5]) * 1024 : 0;
    const long long rss_limit = check_memory ? atoll(argv[6]) * 1024 : 0;

    /* Arguments: the first character of every text is ignored. */
    enum { kFiles = 8 };
    char files[kFiles][4096];
    snprintf(files[0], sizeof files[0], "x%s", argv[2]);
    snprintf(files[1], sizeof files[1], "x%s", argv[2]);
    snprintf(files[2], sizeof files[2], "x%s", argv[2]);
    snprintf(files[3], sizeof files[3], "x%s/missing.lzh", dir);
    snprintf(files[4], sizeof files[4], "x%s/empty.lzh", dir);
    snprintf(files[5], sizeof files[5], "x%s/ten.lzh", dir);
    snprintf(files[6], sizeof files[6], "x%s/text.lzh", dir);
    snprintf(files[7], sizeof files[7], "x%s/folder.lzh", dir);
    write_file(files[4] + 1, "", 0);
    write_file(files[5] + 1, "-lh5-\0\1\2\3\4", 10);
    write_file(files[6] + 1, "This is a text file, not an LHA archive with a YM song in it.\n", 63);
    if (mkdir(files[7] + 1, 0700) != 0) {
        perror(files[7] + 1);
        return 1;
    }
    static const char* const settings[] = {"x0", "x1", "x2", "x3", "x7", "x-1"};

    const long first_sample = cycles / 10 > 0 ? cycles / 10 : 1;
    const long every = cycles / 20 > 0 ? cycles / 20 : 1;
    struct memory base = {0, 0}, peak = {0, 0}, last = {0, 0};
    int have_player = 0;
    char arg[64];
    int sampled = 0, sample_due = 0;
    for (cycle = 0; cycle < cycles; ++cycle) {
        /* Samples are taken between cycles with no player, so that each sees the same things
         * alive: a sample that falls on a cycle with a player waits for the next without. */
        if (cycle >= first_sample && (cycle - first_sample) % every == 0) sample_due = 1;
        if (sample_due && !have_player) {
            last = measure();
            if (!sampled) base = peak = last;
            if (last.heap > peak.heap) peak.heap = last.heap;
            if (last.resident > peak.resident) peak.resident = last.resident;
            sampled = 1;
            sample_due = 0;
        }

        if (next_random(16) == 0) { /* a bad number: refused, the player (if any) stays */
            expect(init_ym("x3z"), 0, "'3z' is not a valid integer value", "init_ym", "x3z");
            if (have_player) expect(stop_ym(), 1, "", "stop_ym", "");
        }
        const char* setting = settings[next_random(6)];
        expect(init_ym(setting), 1, "", "init_ym", setting);
        have_player = 1;

        for (unsigned calls = 1 + next_random(5); calls > 0; --calls) {
            /* Now and then the host lets a song play a while: past its end, where it loops. */
            if (next_random(32) == 0) pause_ms(50);
            switch (next_random(6)) {
                case 0:
                case 1:
                case 2: {
                    const char* file = files[next_random(kFiles)];
                    expect(play_ym(file), 1, "", "play_ym", file);
                    break;
                }
                case 3:
                    expect(stop_ym(), 1, "", "stop_ym", "");
                    break;
                case 4:
                    if (next_random(10) == 0) {
                        expect(mode_ym("xthree"), 0, "'three' is not a valid integer value",
                               "mode_ym", "xthree");
                    } else {
                        snprintf(arg, sizeof arg, "x%d", (int)next_random(13) - 2);
                        expect(mode_ym(arg), 1, "", "mode_ym", arg);
                    }
                    break;
                default:
                    if (next_random(10) == 0) {
                        expect(volume_ym("x$1g"), 0, "'$1g' is not a valid integer value",
                               "volume_ym", "x$1g");
                    } else {
                        snprintf(arg, sizeof arg, "x%d", (int)next_random(321) - 20);
                        expect(volume_ym(arg), 1, "", "volume_ym", arg);
                    }
                    break;
            }
        }

        if (next_random(4) != 0) {
            expect(free_ym(), 1, "", "free_ym", "");
            have_player = 0;
            if (next_random(8) == 0) expect(stop_ym(), 0, kNoPlayer, "stop_ym", "");
        }
    }
    if (!have_player) expect(init_ym("x3"), 1, "", "init_ym", "x3");
    expect(play_ym(files[0]), 1, "", "play_ym", files[0]);

    printf("stress_host: %ld cycles, seed %s, %d failures\n", cycles, argv[4], failures);
    if (sampled) {
        printf(
            "stress_host: heap in use %lld KiB after cycle %ld, at most %lld KiB later, %lld KiB "
            "at the end\n",
            base.heap / 1024, first_sample, peak.heap / 1024, last.heap / 1024);
        printf(
            "stress_host: resident %lld KiB after cycle %ld, at most %lld KiB later, %lld KiB at "
            "the end\n",
            base.resident / 1024, first_sample, peak.resident / 1024, last.resident / 1024);
        if (check_memory && peak.heap - base.heap > heap_limit) {
            fprintf(stderr, "stress_host: the heap grew by %lld KiB (limit %lld KiB)\n",
                    (peak.heap - base.heap) / 1024, heap_limit / 1024);
            ++failures;
        }
        if (check_memory && peak.resident - base.resident > rss_limit) {
            fprintf(stderr, "stress_host: the resident size grew by %lld KiB (limit %lld KiB)\n",
                    (peak.resident - base.resident) / 1024, rss_limit / 1024);
            ++failures;
        }
    }
    fflush(stdout);
    return failures ? 1 : 0; /* with the song still playing */
}
