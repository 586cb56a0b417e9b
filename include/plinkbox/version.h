/* version.h - the Plinkbox version: the one place it is written. CMake reads it for the project,
 * the shared library's SONAME, the CMake package and plinkbox.pc; the Python binding and the
 * Debian package take it from there; plinkbox_version() returns the version the library was built
 * as (compare it with PLINKBOX_VERSION_STRING to catch a header/library mismatch). */
#ifndef PLINKBOX_VERSION_H
#define PLINKBOX_VERSION_H

#define PLINKBOX_VERSION_MAJOR 0
#define PLINKBOX_VERSION_MINOR 2
#define PLINKBOX_VERSION_PATCH 0

#define PLINKBOX_VERSION_TEXT_(x) #x
#define PLINKBOX_VERSION_TEXT(x) PLINKBOX_VERSION_TEXT_(x)
/* "MAJOR.MINOR.PATCH" */
#define PLINKBOX_VERSION_STRING                                                  \
    PLINKBOX_VERSION_TEXT(PLINKBOX_VERSION_MAJOR)                                \
    "." PLINKBOX_VERSION_TEXT(PLINKBOX_VERSION_MINOR) "." PLINKBOX_VERSION_TEXT( \
        PLINKBOX_VERSION_PATCH)

#endif
