/*
 * Names are examined with lstat, which sees a link itself, or with stat, which follows it, and the
 * mode found becomes a FileKind. The check for a side file joins path and suffix into a temporary
 * name, looks at that name without following a link, and frees it.
 */
#include "common/rules/side_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

char *sideFileName(const char *path, const char *suffix)
{
    struct stat info;
    char *resolved = nullptr;
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) resolved = realpath(path, nullptr);
    // A link that leads nowhere is where SQLite would create the file.
    const char *base = resolved != nullptr ? resolved : path;
    size_t baseLength = strlen(base);
    size_t suffixLength = strlen(suffix);
    // For "a.db" and "-wal" this is 4 + 4 + 1 = 9 bytes; the last holds the NUL, which the second
    // memcpy takes along from suffix.
    char *name = static_cast<char *>(malloc(baseLength + suffixLength + 1));
    if (name != nullptr) {
        memcpy(name, base, baseLength);
        memcpy(name + baseLength, suffix, suffixLength + 1);
    }
    free(resolved);
    return name;
}

namespace {

FileKind kindOf(const struct stat &info)
{
    if (S_ISREG(info.st_mode)) return fileKindRegular;
    return S_ISDIR(info.st_mode) ? fileKindDirectory : fileKindOther;
}

} // namespace

FileKind fileKindAt(const char *name)
{
    struct stat info;
    return lstat(name, &info) == 0 ? kindOf(info) : fileKindNone;
}

FileKind fileKindOf(const char *path, int *error)
{
    struct stat info;
    if (stat(path, &info) == 0) return kindOf(info);
    if (error != nullptr) *error = errno;
    return fileKindNone;
}

FileKind sideFileKind(const char *path, const char *suffix)
{
    char *name = sideFileName(path, suffix);
    if (name == nullptr) return fileKindUnknown;
    FileKind kind = fileKindAt(name);
    free(name);
    return kind;
}

int removeFile(const char *path)
{
    return unlink(path);
}

int firstByteAt(const char *name)
{
    FILE *file = fopen(name, "rb");
    if (file == nullptr) return -1;
    int byte = fgetc(file);
    fclose(file);
    // fgetc gives bytes as 0 to 255, so a 0xFF byte stays distinct from -1; an empty file gives
    // -1.
    return byte == EOF ? -1 : byte;
}
