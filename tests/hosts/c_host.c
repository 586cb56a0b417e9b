/* A C host that loads libplinkbox.so with dlopen, as a user's program would, and runs the host
 * scenario (host_scenario.h) against the seven entry points.
 *
 *   c_host LIBRARY SONG SINK SAVED_FIRST_PLAY SETTING
 */
#include <dlfcn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#define HOST_NAME "c_host"

static long long host_file_size(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? (long long)st.st_size : -1;
}

static void host_pause_ms(int ms) {
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, NULL);
}

static int host_copy_file(const char* from, const char* to) {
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

#include "host_scenario.h"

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
    const int failed = run_scenario(argv[2], argv[3], argv[4], argv[5]);
    dlclose(library);
    if (failed) return 1;
    printf("c_host: ok\n");
    return 0;
}
