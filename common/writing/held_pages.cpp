#include "common/writing/held_pages.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>

#include "common/writing/method_overlay.h"
#include "common/writing/sqlite_support.h"

namespace {

// A file as the held-page methods see it: its overlay, through which every
// call below goes.
struct LowerFile {
    sqlite3_file *file;
    const OverlayTable *overlay;
};

int lowerRead(const LowerFile &f, void *data, int amount, sqlite3_int64 offset)
{
    return callBelow(f.file, *f.overlay, &sqlite3_io_methods::xRead, data, amount, offset);
}

int lowerWrite(const LowerFile &f, const void *data, int amount, sqlite3_int64 offset)
{
    return callBelow(f.file, *f.overlay, &sqlite3_io_methods::xWrite, data, amount, offset);
}

int lowerTruncate(const LowerFile &f, sqlite3_int64 size)
{
    return callBelow(f.file, *f.overlay, &sqlite3_io_methods::xTruncate, size);
}

int lowerFileSize(const LowerFile &f, sqlite3_int64 *size)
{
    return callBelow(f.file, *f.overlay, &sqlite3_io_methods::xFileSize, size);
}

// One page held back: what a read of it gets is its first four bytes and
// zeros up to its length.
struct HeldPage {
    sqlite3_int64 offset;
    int length;
    unsigned char head[4];
};

// The record of a file under the held-page methods.
struct HeldFile {
    sqlite3_file *file;                // the key, null while the record is free
    const sqlite3_io_methods *restore; // the file's table before
    bool holding;                      // pages written now are held
    sqlite3_int64 end;                 // the end of the bytes written into the file itself
    HeldPage *pages;                   // by offset
    int count;
    int capacity;
};

// Files that hold pages at the same time: one per large column written at
// the same moment, on as many threads.
const int recordCount = 16;
HeldFile records[recordCount];

HeldFile *recordOf(const sqlite3_file *file)
{
    if (file == nullptr) return nullptr;
    for (HeldFile &r : records) {
        if (__atomic_load_n(&r.file, __ATOMIC_ACQUIRE) == file) return &r;
    }
    return nullptr;
}

void releaseRecord(HeldFile *r)
{
    free(r->pages);
    r->pages = nullptr;
    r->count = r->capacity = 0;
    r->holding = false;
    r->restore = nullptr;
    __atomic_store_n(&r->file, nullptr, __ATOMIC_RELEASE);
}

// Whether the bytes after the first four are all zero: an overflow page of a
// zero-filled row, whose first four bytes link it to the next.
bool zerosAfterHead(const void *data, int amount)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    int i = 4;
    for (; i < amount && i % 8 != 0; i++) {
        if (bytes[i] != 0) return false;
    }
    for (; i + 256 <= amount; i += 256) {
        uint64_t any = 0;
        for (int k = 0; k < 256; k += 8) {
            uint64_t word;
            memcpy(&word, bytes + i + k, 8);
            any |= word;
        }
        if (any != 0) return false;
    }
    for (; i < amount; i++) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

sqlite3_int64 endOf(const HeldPage &p)
{
    return p.offset + p.length;
}

// The index of the first held page that ends past offset.
int firstEndingPast(const HeldFile *r, sqlite3_int64 offset)
{
    int low = 0, high = r->count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (endOf(r->pages[middle]) <= offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

sqlite3_int64 heldEnd(const HeldFile *r)
{
    return r->count > 0 ? endOf(r->pages[r->count - 1]) : 0;
}

void removePage(HeldFile *r, int index)
{
    memmove(r->pages + index, r->pages + index + 1, static_cast<size_t>(r->count - index - 1) * sizeof(HeldPage));
    r->count--;
}

// Holds the page written at offset, which no held page overlaps; false when
// there is no memory for it.
bool addPage(HeldFile *r, const void *data, int amount, sqlite3_int64 offset)
{
    if (r->count == r->capacity) {
        int capacity = r->capacity == 0 ? 256 : r->capacity * 2;
        void *grown = realloc(r->pages, static_cast<size_t>(capacity) * sizeof(HeldPage));
        if (grown == nullptr) return false;
        r->pages = static_cast<HeldPage *>(grown);
        r->capacity = capacity;
    }
    // Pages usually come in the order of their offsets.
    int at = firstEndingPast(r, offset);
    memmove(r->pages + at + 1, r->pages + at, static_cast<size_t>(r->count - at) * sizeof(HeldPage));
    HeldPage &page = r->pages[at];
    page.offset = offset;
    page.length = amount;
    memcpy(page.head, data, 4);
    r->count++;
    return true;
}

// Writes one held page into the file: its first four bytes, the zeros after
// them being a hole or past the end, which the file is extended over.
int writePage(const LowerFile &f, HeldFile *r, const HeldPage &page)
{
    int rc = lowerWrite(f, page.head, 4, page.offset);
    sqlite3_int64 size = 0;
    if (rc == SQLITE_OK) rc = lowerFileSize(f, &size);
    if (rc == SQLITE_OK && size < endOf(page)) rc = lowerTruncate(f, endOf(page));
    if (rc == SQLITE_OK && endOf(page) > r->end) r->end = endOf(page);
    return rc;
}

// Writes the held pages that [offset, offset + amount) covers only in part,
// so that the write about to be made there does not split one.
int writePagesCutBy(const LowerFile &f, HeldFile *r, sqlite3_int64 offset, sqlite3_int64 amount)
{
    for (int i = firstEndingPast(r, offset); i < r->count && r->pages[i].offset < offset + amount;) {
        const HeldPage &page = r->pages[i];
        if (page.offset >= offset && endOf(page) <= offset + amount) {
            i++;
            continue;
        }
        int rc = writePage(f, r, page);
        if (rc != SQLITE_OK) return rc;
        removePage(r, i);
    }
    return SQLITE_OK;
}

// Zeros and first bytes of the held pages within [offset, offset + amount)
// over data.
void overlayHeldPages(const HeldFile *r, void *data, int amount, sqlite3_int64 offset)
{
    unsigned char *bytes = static_cast<unsigned char *>(data);
    for (int i = firstEndingPast(r, offset); i < r->count && r->pages[i].offset < offset + amount; i++) {
        const HeldPage &page = r->pages[i];
        sqlite3_int64 from = page.offset > offset ? page.offset : offset;
        sqlite3_int64 to = endOf(page) < offset + amount ? endOf(page) : offset + amount;
        memset(bytes + (from - offset), 0, static_cast<size_t>(to - from));
        for (sqlite3_int64 k = from; k < to && k < page.offset + 4; k++) bytes[k - offset] = page.head[k - page.offset];
    }
}

// Whether held pages cover every byte of [offset, offset + amount).
bool coveredByHeldPages(const HeldFile *r, sqlite3_int64 offset, sqlite3_int64 amount)
{
    sqlite3_int64 next = offset;
    for (int i = firstEndingPast(r, offset); i < r->count && next < offset + amount; i++) {
        if (r->pages[i].offset > next) return false;
        next = endOf(r->pages[i]);
    }
    return next >= offset + amount;
}

int heldRead(const LowerFile &f, HeldFile *r, void *data, int amount, sqlite3_int64 offset)
{
    if (r->count == 0) return lowerRead(f, data, amount, offset);
    int first = firstEndingPast(r, offset);
    if (first == r->count || r->pages[first].offset >= offset + amount) return lowerRead(f, data, amount, offset);
    // A page read whole needs nothing of the file: its bytes are known.
    int rc = SQLITE_OK;
    if (!coveredByHeldPages(r, offset, amount)) {
        rc = lowerRead(f, data, amount, offset);
        // The part past the end of the file is held pages and holes.
        if (rc == SQLITE_IOERR_SHORT_READ && offset + amount <= heldEnd(r)) rc = SQLITE_OK;
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    }
    overlayHeldPages(r, data, amount, offset);
    return rc;
}

int heldWrite(const LowerFile &f, HeldFile *r, const void *data, int amount, sqlite3_int64 offset)
{
    if (r->holding && offset >= r->end && amount >= 8 && zerosAfterHead(data, amount)) {
        int at = firstEndingPast(r, offset);
        bool overlaps = at < r->count && r->pages[at].offset < offset + amount;
        if (overlaps && r->pages[at].offset == offset && r->pages[at].length == amount) {
            memcpy(r->pages[at].head, data, 4);
            return SQLITE_OK;
        }
        if (!overlaps && addPage(r, data, amount, offset)) return SQLITE_OK;
    }
    int rc = writePagesCutBy(f, r, offset, amount);
    if (rc == SQLITE_OK) rc = lowerWrite(f, data, amount, offset);
    if (rc != SQLITE_OK) return rc;
    // The pages this write covers hold its bytes now.
    int i = firstEndingPast(r, offset);
    while (i < r->count && r->pages[i].offset < offset + amount) removePage(r, i);
    if (offset + amount > r->end) r->end = offset + amount;
    return SQLITE_OK;
}

int heldTruncate(const LowerFile &f, HeldFile *r, sqlite3_int64 size)
{
    int rc = writePagesCutBy(f, r, size, INT64_MAX - size);
    if (rc == SQLITE_OK) rc = lowerTruncate(f, size);
    if (rc != SQLITE_OK) return rc;
    r->count = firstEndingPast(r, size);
    r->end = size;
    return SQLITE_OK;
}

int writeAllHeld(const LowerFile &f, HeldFile *r)
{
    while (r->count > 0) {
        int rc = writePage(f, r, r->pages[0]);
        if (rc != SQLITE_OK) return rc;
        removePage(r, 0);
    }
    return SQLITE_OK;
}

void fillHolding(sqlite3_io_methods &table);
// The held-page tables, one over each table below.
OverlayKind holding = {fillHolding, nullptr, PTHREAD_MUTEX_INITIALIZER};

// The file under its table and its record; false for a file this table does
// not know, which gets nothing passed on.
bool heldFileOf(sqlite3_file *file, LowerFile *f, HeldFile **r)
{
    const OverlayTable *m = overlayOf(holding, file);
    if (m == nullptr) return false;
    *f = LowerFile{file, m};
    *r = recordOf(file);
    return true;
}

// Every method the held pages do not concern, passed on to the table below.
template <typename Result, typename... Parameters, typename... Arguments>
Result passOn(sqlite3_file *file, Result (*sqlite3_io_methods::*method)(sqlite3_file *, Parameters...), Result failed,
              Arguments... arguments)
{
    const OverlayTable *m = overlayOf(holding, file);
    if (m == nullptr) return failed;
    return callBelow(file, *m, method, arguments...);
}

int holdingRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    LowerFile f;
    HeldFile *r;
    if (!heldFileOf(file, &f, &r)) return SQLITE_IOERR_READ;
    return r != nullptr ? heldRead(f, r, data, amount, offset) : lowerRead(f, data, amount, offset);
}

int holdingWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LowerFile f;
    HeldFile *r;
    if (!heldFileOf(file, &f, &r)) return SQLITE_IOERR_WRITE;
    return r != nullptr ? heldWrite(f, r, data, amount, offset) : lowerWrite(f, data, amount, offset);
}

int holdingTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    LowerFile f;
    HeldFile *r;
    if (!heldFileOf(file, &f, &r)) return SQLITE_IOERR_TRUNCATE;
    return r != nullptr ? heldTruncate(f, r, size) : lowerTruncate(f, size);
}

int holdingFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    LowerFile f;
    HeldFile *r;
    if (!heldFileOf(file, &f, &r)) return SQLITE_IOERR_FSTAT;
    int rc = lowerFileSize(f, size);
    if (rc == SQLITE_OK && r != nullptr && heldEnd(r) > *size) *size = heldEnd(r);
    return rc;
}

// What is synced or closed holds every byte written.
int holdingSync(sqlite3_file *file, int flags)
{
    LowerFile f;
    HeldFile *r;
    if (!heldFileOf(file, &f, &r)) return SQLITE_IOERR_FSYNC;
    int rc = r != nullptr ? writeAllHeld(f, r) : SQLITE_OK;
    return rc == SQLITE_OK ? passOn(file, &sqlite3_io_methods::xSync, int{SQLITE_IOERR_FSYNC}, flags) : rc;
}

int holdingClose(sqlite3_file *file)
{
    LowerFile f;
    HeldFile *r;
    if (!heldFileOf(file, &f, &r)) return SQLITE_OK;
    int rc = SQLITE_OK;
    if (r != nullptr) {
        rc = writeAllHeld(f, r);
        releaseRecord(r);
    }
    // Closed, the file keeps the table below: nothing calls it again.
    file->pMethods = f.overlay->lower;
    int closed = f.overlay->lower->xClose(file);
    return rc == SQLITE_OK ? closed : rc;
}

int holdingLock(sqlite3_file *file, int level)
{
    return passOn(file, &sqlite3_io_methods::xLock, int{SQLITE_IOERR_LOCK}, level);
}
int holdingUnlock(sqlite3_file *file, int level)
{
    return passOn(file, &sqlite3_io_methods::xUnlock, int{SQLITE_IOERR_UNLOCK}, level);
}
int holdingCheckReservedLock(sqlite3_file *file, int *out)
{
    return passOn(file, &sqlite3_io_methods::xCheckReservedLock, int{SQLITE_IOERR_CHECKRESERVEDLOCK}, out);
}
int holdingFileControl(sqlite3_file *file, int op, void *argument)
{
    return passOn(file, &sqlite3_io_methods::xFileControl, int{SQLITE_NOTFOUND}, op, argument);
}
int holdingSectorSize(sqlite3_file *file)
{
    return passOn(file, &sqlite3_io_methods::xSectorSize, 0);
}
int holdingDeviceCharacteristics(sqlite3_file *file)
{
    return passOn(file, &sqlite3_io_methods::xDeviceCharacteristics, 0);
}
int holdingShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **map)
{
    return passOn(file, &sqlite3_io_methods::xShmMap, int{SQLITE_IOERR_SHMMAP}, region, size, extend, map);
}
int holdingShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return passOn(file, &sqlite3_io_methods::xShmLock, int{SQLITE_IOERR_SHMLOCK}, offset, n, flags);
}
void holdingShmBarrier(sqlite3_file *file)
{
    const OverlayTable *m = overlayOf(holding, file);
    if (m != nullptr) callBelow(file, *m, &sqlite3_io_methods::xShmBarrier);
}
int holdingShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return passOn(file, &sqlite3_io_methods::xShmUnmap, int{SQLITE_IOERR_SHMMAP}, deleteFlag);
}
int holdingFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **page)
{
    *page = nullptr;
    return passOn(file, &sqlite3_io_methods::xFetch, int{SQLITE_OK}, offset, amount, page);
}
int holdingUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return passOn(file, &sqlite3_io_methods::xUnfetch, int{SQLITE_OK}, offset, page);
}

// The held-page table over a table below, table its copy: each method of the
// table below, through the ones above; a method it lacks stays missing.
void fillHolding(sqlite3_io_methods &t)
{
    t.xClose = holdingClose;
    t.xRead = holdingRead;
    t.xWrite = holdingWrite;
    t.xTruncate = holdingTruncate;
    t.xSync = holdingSync;
    t.xFileSize = holdingFileSize;
    t.xLock = t.xLock ? holdingLock : nullptr;
    t.xUnlock = t.xUnlock ? holdingUnlock : nullptr;
    t.xCheckReservedLock = t.xCheckReservedLock ? holdingCheckReservedLock : nullptr;
    t.xFileControl = t.xFileControl ? holdingFileControl : nullptr;
    t.xSectorSize = t.xSectorSize ? holdingSectorSize : nullptr;
    t.xDeviceCharacteristics = t.xDeviceCharacteristics ? holdingDeviceCharacteristics : nullptr;
    if (t.iVersion >= 2) {
        t.xShmMap = t.xShmMap ? holdingShmMap : nullptr;
        t.xShmLock = t.xShmLock ? holdingShmLock : nullptr;
        t.xShmBarrier = t.xShmBarrier ? holdingShmBarrier : nullptr;
        t.xShmUnmap = t.xShmUnmap ? holdingShmUnmap : nullptr;
    }
    if (t.iVersion >= 3) {
        t.xFetch = t.xFetch ? holdingFetch : nullptr;
        t.xUnfetch = t.xUnfetch ? holdingUnfetch : nullptr;
    }
}

sqlite3_file *mainFileOf(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

} // namespace

int startHoldingPages(sqlite3 *db)
{
    sqlite3_file *file = mainFileOf(db);
    if (file == nullptr || overlayOf(holding, file) != nullptr || recordOf(file) != nullptr) return 0;
    // Pages read through a memory map would not see what is held.
    Statement mmap, pages, pageSize;
    if (mmap.prepare(db, "PRAGMA main.mmap_size;") != SQLITE_OK || sqlite3_step(mmap) != SQLITE_ROW ||
        sqlite3_column_int64(mmap, 0) != 0 || pages.prepare(db, "PRAGMA main.page_count;") != SQLITE_OK ||
        sqlite3_step(pages) != SQLITE_ROW || pageSize.prepare(db, "PRAGMA main.page_size;") != SQLITE_OK ||
        sqlite3_step(pageSize) != SQLITE_ROW) {
        return 0;
    }
    // The pages the database has may not have reached the file yet.
    const sqlite3_int64 databaseEnd = sqlite3_column_int64(pages, 0) * sqlite3_column_int64(pageSize, 0);
    const sqlite3_io_methods *table = overlayOver(holding, file->pMethods);
    sqlite3_int64 size = 0;
    if (table == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK) return 0;
    HeldFile *r = nullptr;
    for (HeldFile &candidate : records) {
        sqlite3_file *none = nullptr;
        if (__atomic_compare_exchange_n(&candidate.file, &none, file, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            r = &candidate;
            break;
        }
    }
    if (r == nullptr) return 0;
    r->end = size > databaseEnd ? size : databaseEnd;
    r->holding = true;
    r->restore = file->pMethods;
    file->pMethods = table;
    return 1;
}

void stopHoldingPages(sqlite3 *db)
{
    HeldFile *r = recordOf(mainFileOf(db));
    if (r != nullptr) r->holding = false;
}

int finishHeldPages(sqlite3 *db, HeldPagesEnd how)
{
    sqlite3_file *file = mainFileOf(db);
    HeldFile *r = recordOf(file);
    LowerFile f;
    HeldFile *same;
    if (r == nullptr || !heldFileOf(file, &f, &same)) return SQLITE_OK;
    r->holding = false;
    int rc = SQLITE_OK;
    if (how == forgetHeldPages) {
        r->count = 0;
    } else {
        if (how == writeCachedPages) rc = sqlite3_db_cacheflush(db);
        if (rc == SQLITE_OK) rc = writeAllHeld(f, r);
    }
    if (rc != SQLITE_OK) return rc;
    file->pMethods = r->restore;
    releaseRecord(r);
    return SQLITE_OK;
}
