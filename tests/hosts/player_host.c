/* A C program of the kind embedders write against the player API, linked with libplinkbox.so
 * (or Plinkbox.dll) the ordinary way. For the song given it prints one line per setting:
 *
 *     RATE_CODE OVERSAMPLED LOOP VALUES FNV1A
 *
 * (the whole render; looped renders run 100 frames past the end), which run_player_host.py
 * compares with the suite's locked renders. Two players render at once, interleaved block by
 * block, to show that they do not disturb each other; a seek must resume exactly where the
 * render from the start is. Exit status 0 when everything it can check itself holds. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plinkbox/plinkbox_player.h"

static const int kRates[3] = {11025, 22050, 44100};

static uint64_t Fnv1a(uint64_t h, const short* pcm, size_t values) {
    for (size_t i = 0; i < values; ++i) {
        const uint16_t u = (uint16_t)pcm[i];
        h = (h ^ (u & 0xFF)) * 1099511628211ull;
        h = (h ^ (u >> 8)) * 1099511628211ull;
    }
    return h;
}

static plinkbox_player* Open(const char* song, int rate, int oversampled, int loop) {
    plinkbox_player* p = plinkbox_create();
    if (p == NULL) exit(3);
    if (plinkbox_set_sample_rate(p, rate) || plinkbox_set_quality(p, oversampled) ||
        plinkbox_set_loop(p, loop) || plinkbox_load_file(p, song)) {
        fprintf(stderr, "player_host: %s\n", plinkbox_error(p));
        exit(1);
    }
    return p;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: player_host SONG\n");
        return 2;
    }
    const char* song = argv[1];
    enum { kBlock = 4410 };
    static short a[2 * kBlock], b[2 * kBlock];
    for (int code = 0; code < 3; ++code) {
        for (int loop = 0; loop < 2; ++loop) {
            /* Oversampled and direct at once, interleaved. */
            plinkbox_player* p[2] = {Open(song, kRates[code], 0, loop),
                                     Open(song, kRates[code], 1, loop)};
            const size_t most =
                loop ? (size_t)(plinkbox_frames(p[0]) + 100) * kRates[code] / 50 : (size_t)-1;
            uint64_t hash[2] = {1469598103934665603ull, 1469598103934665603ull};
            size_t pairs[2] = {0, 0};
            int going[2] = {1, 1};
            while (going[0] || going[1]) {
                for (int q = 0; q < 2; ++q) {
                    if (!going[q]) continue;
                    size_t want = most - pairs[q] < kBlock ? most - pairs[q] : kBlock;
                    const size_t got = plinkbox_render(p[q], q ? b : a, want);
                    hash[q] = Fnv1a(hash[q], q ? b : a, 2 * got);
                    pairs[q] += got;
                    going[q] = got == want && pairs[q] < most;
                }
            }
            for (int q = 0; q < 2; ++q) {
                printf("%d %d %d %zu %016llx\n", code, q, loop, 2 * pairs[q],
                       (unsigned long long)hash[q]);
                plinkbox_destroy(p[q]);
            }
        }
    }

    /* Seeking: 1.5 s in, the rest equals the render from the start with 1.5 s dropped. */
    plinkbox_player* whole = Open(song, 44100, 1, 0);
    plinkbox_player* sought = Open(song, 44100, 1, 0);
    if (plinkbox_seek_ms(sought, 1500) != PLINKBOX_OK || plinkbox_position_ms(sought) != 1500) {
        fprintf(stderr, "player_host: seek failed: %s\n", plinkbox_error(sought));
        return 1;
    }
    size_t skip = 66150; /* 1.5 s at 44100 Hz */
    while (skip > 0) skip -= plinkbox_render(whole, a, skip < kBlock ? skip : kBlock);
    for (;;) {
        const size_t x = plinkbox_render(whole, a, kBlock);
        const size_t y = plinkbox_render(sought, b, kBlock);
        if (x != y || memcmp(a, b, 4 * x) != 0) {
            fprintf(stderr, "player_host: the render after the seek differs\n");
            return 1;
        }
        if (x == 0) break;
    }
    plinkbox_destroy(whole);
    plinkbox_destroy(sought);
    return 0;
}
