/* A write failure on demand, for the command's tests: preloaded (LD_PRELOAD) into the program
 * under test, it lets the files whose path starts with $PLINKBOX_FAIL_UNDER take
 * $PLINKBOX_FAIL_AFTER bytes in all, then fails every further write(2) or pwrite(2) to them
 * with the errno $PLINKBOX_FAIL_ERRNO (5, EIO; 28, ENOSPC). Other descriptors, and programs run
 * without the variables, are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long long g_written; /* bytes the watched files have taken */

/* -1 when `fd` is not watched, else the errno its writes fail with once the budget is spent;
 * `budget` is what the watched files may take in all. */
static int Watched(int fd, long long* budget) {
    const char* under = getenv("PLINKBOX_FAIL_UNDER");
    const char* after = getenv("PLINKBOX_FAIL_AFTER");
    const char* code = getenv("PLINKBOX_FAIL_ERRNO");
    if (under == NULL || after == NULL || code == NULL) return -1;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return -1;
    target[n] = '\0';
    if (strncmp(target, under, strlen(under)) != 0) return -1;
    *budget = atoll(after);
    return atoi(code);
}

/* Whether `size` more bytes may go to `fd`; counts them when they may. */
static int Allowed(int fd, size_t size) {
    long long budget = 0;
    const int code = Watched(fd, &budget);
    if (code < 0) return 1;
    if (__atomic_add_fetch(&g_written, (long long)size, __ATOMIC_SEQ_CST) <= budget) return 1;
    errno = code;
    return 0;
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "write"); /* POSIX's way to a function */
    return Allowed(fd, size) ? real(fd, data, size) : -1;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "pwrite");
    return Allowed(fd, size) ? real(fd, data, size, offset) : -1;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    return pwrite(fd, data, size, offset);
}
