#ifndef STROV_COMMON_PLATFORM_H
#define STROV_COMMON_PLATFORM_H

/* The few calls outside SQLite that differ between POSIX and Windows, each
   with both variants in platform.cpp. Paths are UTF-8 text, as SQLite takes
   them on both (its win32 VFS converts them to UTF-16); nothing here can
   throw. */

#include <stdint.h>
#include <stdio.h>

/* Deletes the file at path; 0 on success, -1 otherwise (a missing file, a
   directory). */
int removeFile(const char *path);

enum PathKind { pathMissing, pathRegular, pathDirectory, pathOther };

/* What is at path, after symbolic links; for a missing path, error is the
   errno value that says why. */
struct PathInfo {
    PathKind kind;
    int64_t size;
    int error;
};
PathInfo pathInfo(const char *path);

/* The path of the file path names once symbolic links are followed, in a
   block to free(); null when path is no symbolic link (Windows: never one
   that SQLite follows) or cannot be resolved. */
char *linkTarget(const char *path);

/* The file opened for reading bytes, or null. */
FILE *openForReading(const char *path);

/* The first byte of the file, or -1 when it cannot be read. */
int firstByte(const char *path);

#endif
