#include "common/rules/side_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

namespace {

// The UTF-16 form of a UTF-8 name, in a block to free(); null when the text
// is not UTF-8 or no memory.
wchar_t *wideName(const char *name)
{
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    wchar_t *wide = static_cast<wchar_t *>(malloc(sizeof(wchar_t) * static_cast<size_t>(length)));
    if (wide != nullptr && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, length) != length) {
        free(wide);
        wide = nullptr;
    }
    return wide;
}

FileKind kindOf(DWORD attributes)
{
    if (attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) return fileKindOther;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? fileKindDirectory : fileKindRegular;
}

// The attributes at name, a link not followed; false with the error of the
// system when nothing is there.
bool attributesAt(const char *name, DWORD &attributes, DWORD &error)
{
    wchar_t *wide = wideName(name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    bool found = wide != nullptr && GetFileAttributesExW(wide, GetFileExInfoStandard, &data);
    error = wide == nullptr ? ERROR_INVALID_NAME : found ? 0 : GetLastError();
    if (found) attributes = data.dwFileAttributes;
    free(wide);
    return found;
}

// The attributes of what the link at name leads to.
bool linkTargetAttributes(const char *name, DWORD &attributes)
{
    wchar_t *wide = wideName(name);
    HANDLE file = wide == nullptr ? INVALID_HANDLE_VALUE
                                  : CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    free(wide);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool found = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (found) attributes = info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
    return found;
}

} // namespace

char *sideFileName(const char *path, const char *suffix)
{
    // SQLite's win32 VFS names the file after the path as given: it follows
    // no link.
    size_t pathLength = strlen(path);
    size_t suffixLength = strlen(suffix);
    char *name = static_cast<char *>(malloc(pathLength + suffixLength + 1));
    if (name != nullptr) {
        memcpy(name, path, pathLength);
        memcpy(name + pathLength, suffix, suffixLength + 1);
    }
    return name;
}

FileKind fileKindAt(const char *name)
{
    DWORD attributes = 0, error = 0;
    return attributesAt(name, attributes, error) ? kindOf(attributes) : fileKindNone;
}

FileKind fileKindOf(const char *path, int *error)
{
    DWORD attributes = 0, systemError = 0;
    if (attributesAt(path, attributes, systemError)) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !linkTargetAttributes(path, attributes)) {
            // A link that leads nowhere.
            if (error != nullptr) *error = ENOENT;
            return fileKindNone;
        }
        return kindOf(attributes);
    }
    if (error != nullptr) *error = systemError == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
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
    wchar_t *wide = wideName(path);
    int rc = wide != nullptr && DeleteFileW(wide) ? 0 : -1;
    free(wide);
    return rc;
}

int firstByteAt(const char *name)
{
    wchar_t *wide = wideName(name);
    FILE *file = wide != nullptr ? _wfopen(wide, L"rb") : nullptr;
    free(wide);
    if (file == nullptr) return -1;
    int byte = fgetc(file);
    fclose(file);
    return byte == EOF ? -1 : byte;
}
