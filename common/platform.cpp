/*
 * Wraps deleting a file, inspecting a path, resolving a link and opening for reading in one set of
 * functions, built either for Windows or for POSIX. On Windows a path bound for a system call
 * first goes through widePath, and one that cannot be converted ends as an ordinary failure.
 * firstByte serves both builds and reaches the platform through openForReading.
 */
#include "common/platform.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32

#include <windows.h>

namespace {

// The UTF-16 form of a UTF-8 path, in a block to free(); null when the text
// is not UTF-8 or memory runs out.
wchar_t *widePath(const char *path)
{
    // A length of -1 counts the terminating zero too, so "ab" gives 3 and the block needs no extra
    // element.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    wchar_t *wide = static_cast<wchar_t *>(malloc(sizeof(wchar_t) * static_cast<size_t>(length)));
    if (wide != nullptr && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, length) != length) {
        free(wide);
        wide = nullptr;
    }
    return wide;
}

} // namespace

int removeFile(const char *path)
{
    wchar_t *wide = widePath(path);
    int rc = wide != nullptr && DeleteFileW(wide) ? 0 : -1;
    free(wide);
    return rc;
}

PathInfo pathInfo(const char *path)
{
    PathInfo info = {pathMissing, 0, ENOENT};
    wchar_t *wide = widePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wide == nullptr || !GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) {
        // GetLastError is read before free(), which could change it. Only denied access becomes
        // EACCES; every other failure counts as ENOENT.
        DWORD error = wide != nullptr ? GetLastError() : ERROR_INVALID_NAME;
        info.error = error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = pathDirectory;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        info.kind = pathOther;
    } else {
        info.kind = pathRegular;
        info.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    free(wide);
    return info;
}

char *linkTarget(const char *)
{
    // SQLite's win32 VFS names the journal after the path as given.
    return nullptr;
}

FILE *openForReading(const char *path)
{
    wchar_t *wide = widePath(path);
    FILE *file = wide != nullptr ? _wfopen(wide, L"rb") : nullptr;
    free(wide);
    return file;
}

#else

#include <sys/stat.h>
#include <unistd.h>

int removeFile(const char *path)
{
    return unlink(path);
}

PathInfo pathInfo(const char *path)
{
    PathInfo info = {pathMissing, 0, 0};
    struct stat st;
    if (stat(path, &st) != 0) {
        info.error = errno;
        return info;
    }
    info.kind = S_ISREG(st.st_mode) ? pathRegular : S_ISDIR(st.st_mode) ? pathDirectory : pathOther;
    info.size = static_cast<int64_t>(st.st_size);
    return info;
}

char *linkTarget(const char *path)
{
    // SQLite keeps the journal beside the file a symbolic link points to.
    struct stat link;
    // lstat looks at the link itself, where stat would describe its target. A dangling link makes
    // realpath give null.
    if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return nullptr;
    return realpath(path, nullptr);
}

FILE *openForReading(const char *path)
{
    return fopen(path, "rb");
}

#endif

int firstByte(const char *path)
{
    FILE *file = openForReading(path);
    if (file == nullptr) return -1;
    int byte = fgetc(file);
    fclose(file);
    // fgetc gives 0 to 255, so a 0xFF byte stays distinct from -1; an empty file gives -1 too.
    return byte == EOF ? -1 : byte;
}
