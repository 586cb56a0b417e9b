/* The same as consumer.cpp through the C API. */
#include <plinkbox/plinkbox_player.h>
#include <stdint.h>
#include <stdio.h>

/* Exit status 2 for a wrong argument count, 1 when no player is made or the song does not load
   (its error is printed and the player destroyed first). */
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    plinkbox_player* player = plinkbox_create();
    if (player == NULL) return 1;
    if (plinkbox_load_file(player, argv[1]) != PLINKBOX_OK) {
        fprintf(stderr, "%s\n", plinkbox_error(player));
        plinkbox_destroy(player);
        return 1;
    }
    short pcm[2 * 4096];
    /* FNV-1a's 64-bit offset basis; each value is hashed low byte first, so the result does not
       depend on byte order. */
    uint64_t hash = 1469598103934665603ull;
    size_t values = 0;
    size_t pairs;
    while ((pairs = plinkbox_render(player, pcm, 4096)) > 0) {
        for (size_t i = 0; i < 2 * pairs; ++i) {
            const uint16_t u = (uint16_t)pcm[i];
            hash = (hash ^ (u & 0xFF)) * 1099511628211ull;
            hash = (hash ^ (u >> 8)) * 1099511628211ull;
        }
        values += 2 * pairs;
    }
    printf("%s|%s|%zu|%016llx\n", plinkbox_meta(player, "title"), plinkbox_version(), values,
           (unsigned long long)hash);
    plinkbox_destroy(player);
    return 0;
}
