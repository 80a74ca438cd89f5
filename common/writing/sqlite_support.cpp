#include "common/writing/sqlite_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/writing/values.h"

void printSqliteError(const char *message)
{
    printf("SQLite Error: %s\n", message);
}

namespace {

// Bytes SQLite may read for a zero-length value: a null pointer would bind
// SQL NULL instead of an empty blob.
const unsigned char emptyBytes[1] = {0};

// A negative length would make SQLite read to a terminator; anything that
// large is beyond every SQLite limit anyway.
sqlite3_uint64 blobLength(int64_t length)
{
    return length < 0 ? static_cast<sqlite3_uint64>(INT64_MAX) : static_cast<sqlite3_uint64>(length);
}

} // namespace

int bindBlobOwned(sqlite3_stmt *stmt, int index, void *block, int64_t length)
{
    return sqlite3_bind_blob64(stmt, index, block, blobLength(length), free);
}

int bindTextOwned(sqlite3_stmt *stmt, int index, char *block, int64_t length)
{
    return sqlite3_bind_text64(stmt, index, block, blobLength(length), free, SQLITE_UTF8);
}

int bindBlobNoCopy(sqlite3_stmt *stmt, int index, const void *bytes, int64_t length)
{
    if (length == 0 || bytes == nullptr) bytes = emptyBytes;
    return sqlite3_bind_blob64(stmt, index, bytes, length == 0 ? 0 : blobLength(length), SQLITE_STATIC);
}

const char *failureMessage(sqlite3 *db, int rc)
{
    return rc == ownAllocationFailed ? sqlite3_errstr(SQLITE_NOMEM) : sqlite3_errmsg(db);
}

int bindColumnData(sqlite3_stmt *stmt, int index, const void *data, int64_t length, int elementSize,
                   int32_t nativeByteOrder)
{
    if (nativeByteOrder || elementSize == 0 || length == 0 ||
        length > sqlite3_limit(sqlite3_db_handle(stmt), SQLITE_LIMIT_LENGTH, -1) ||
        static_cast<uint64_t>(length) > SIZE_MAX) {
        return bindBlobNoCopy(stmt, index, data, length);
    }
    void *copy = malloc(static_cast<size_t>(length));
    if (copy == nullptr) return ownAllocationFailed;
    memcpy(copy, data, static_cast<size_t>(length));
    if (elementSize == 8) {
        swapBytes64(nativeByteOrder, copy, length / 8);
    } else {
        swapBytes32(nativeByteOrder, copy, length / 4);
    }
    return bindBlobOwned(stmt, index, copy, length);
}
