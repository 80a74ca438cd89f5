/* Statements and blobs of a dataset file, each under a fresh step budget. */

#include "strovread/dataset_file.h"

#include <algorithm>

#include "common/rules/connection_guard.h"

namespace strovread {

namespace {

/* The handler runs every budgetInterval steps; budgetCalls runs of it are
   about 10^9 steps, seconds of work, far beyond what any statement of a
   dataset of 2^31 rows needs and short enough that no file stalls a reader. */
const int budgetInterval = 1000;
#ifndef STROVREAD_BUDGET_CALLS
#define STROVREAD_BUDGET_CALLS 1000000
#endif
const long long budgetCalls = STROVREAD_BUDGET_CALLS;

int onProgress(void *context)
{
    StepBudget *budget = static_cast<StepBudget *>(context);
    if (++budget->calls <= budget->limit) return 0;
    budget->exceeded = true;
    return 1;
}

void freshBudget(const DatasetFile &file)
{
    file.budget.calls = 0;
    file.budget.limit = budgetCalls;
    file.budget.exceeded = false;
}

} // namespace

std::string lastError(const DatasetFile &file)
{
    if (file.budget.exceeded) return "a statement ran past its step budget";
    return sqlite3_errmsg(file.db);
}

bool changeCounter(const DatasetFile &file, uint32_t &counter)
{
    sqlite3_file *handle = nullptr;
    if (sqlite3_file_control(file.db, "main", SQLITE_FCNTL_FILE_POINTER, &handle) != SQLITE_OK || !handle ||
        !handle->pMethods)
        return false;
    unsigned char bytes[4];
    if (handle->pMethods->xRead(handle, bytes, 4, 24) != SQLITE_OK) return false;
    counter = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
}

namespace {

/* The cache of a walk: the pages a cursor holds at once (its path down the
   b-tree) and one to read the next into. */
const int scanCachePages = 4;

/* A first read this far past what a blob's handle has walked first walks
   there through a small cache: below it, setting the cache twice costs
   more than the pages it saves faulting in. */
const size_t farSkip = size_t{1} << 20;

/* Held blobs beyond this many are closed: each holds a cursor. */
const size_t heldBlobLimit = 64;

} // namespace

void releaseHeldBlobs(const DatasetFile &file, bool force)
{
    if (file.heldBlobs.empty()) return;
    uint32_t counter = 0;
    if (force || !changeCounter(file, counter) || counter != file.heldCounter) file.heldBlobs.clear();
}

Blob *heldDataBlob(const DatasetFile &file, long long id, bool &corrupt, std::string &error)
{
    corrupt = false;
    releaseHeldBlobs(file);
    auto held = file.heldBlobs.find(id);
    if (held != file.heldBlobs.end()) return held->second.get();
    if (file.heldBlobs.size() >= heldBlobLimit) file.heldBlobs.clear();
    // The storage class as the file holds it now, whatever the open saw.
    {
        Query typed(file, "SELECT typeof(data) FROM col_data WHERE id = " + std::to_string(id) + ";");
        if (!typed.next() || typed.text(0) != "blob") {
            if (typed.failed()) {
                error = failure(file, "reading col_data", typed);
                return nullptr;
            }
            corrupt = true;
            return nullptr;
        }
    }
    const bool first = file.heldBlobs.empty();
    uint32_t counter = 0;
    if (first && !changeCounter(file, counter)) {
        error = file.path + ": reading col_data: the file's header cannot be read";
        return nullptr;
    }
    std::unique_ptr<Blob> opened(new Blob(file, id));
    if (!opened->ok()) {
        error = file.path + ": reading col_data: " + opened->error();
        return nullptr;
    }
    if (first) file.heldCounter = counter;
    Blob *blob = opened.get();
    file.heldBlobs[id] = std::move(opened);
    return blob;
}

Query::Query(const DatasetFile &file, const std::string &sql) : file_(file)
{
    releaseHeldBlobs(file);
    freshBudget(file);
    if (sqlite3_prepare_v2(file.db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        failed_ = true;
    }
}

Query::~Query()
{
    sqlite3_finalize(statement_);
}

bool Query::next()
{
    if (!statement_ || failed_) return false;
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    return false;
}

std::string Query::error() const
{
    return lastError(file_);
}

std::string Query::text(int column) const
{
    const unsigned char *value = sqlite3_column_text(statement_, column);
    return value ? std::string(reinterpret_cast<const char *>(value),
                               static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

std::string Query::bytes(int column) const
{
    const void *value = sqlite3_column_blob(statement_, column);
    int length = sqlite3_column_bytes(statement_, column);
    return value && length > 0 ? std::string(static_cast<const char *>(value), static_cast<size_t>(length))
                               : std::string();
}

// A size SQLite refuses (it reports running out of memory as a result)
// leaves the cache as it was, which changes only the time.
ScanCache::ScanCache(const DatasetFile &file) : file_(file)
{
    setCacheSize(file_.db, scanCachePages);
}

ScanCache::~ScanCache()
{
    setCacheSize(file_.db, readerCacheSize);
}

Blob::Blob(const DatasetFile &file, long long rowid, const char *column) : file_(file)
{
    releaseHeldBlobs(file);
    freshBudget(file);
    if (sqlite3_blob_open(file.db, "main", "col_data", column, rowid, 0, &blob_) != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }
}

Blob::~Blob()
{
    sqlite3_blob_close(blob_);
}

size_t Blob::size() const
{
    return blob_ ? static_cast<size_t>(sqlite3_blob_bytes(blob_)) : 0;
}

bool Blob::read(void *into, size_t bytes, size_t offset)
{
    if (!blob_ || offset > size() || bytes > size() - offset) return false;
    // A value holds at most 2^31 - 1 bytes, so every offset fits SQLite's
    // int; the pieces keep each length within it too.
    const size_t piece = size_t{1} << 30;
    unsigned char *out = static_cast<unsigned char *>(into);
    if (bytes > 0 && offset > walked_ && offset - walked_ >= farSkip) {
        // One byte at the offset walks the chain up to it; the read below
        // starts from there, and fails there too if the walk does.
        ScanCache small(file_);
        unsigned char first;
        if (sqlite3_blob_read(blob_, &first, 1, static_cast<int>(offset)) != SQLITE_OK) return false;
    }
    for (size_t done = 0; done < bytes;) {
        const size_t n = bytes - done < piece ? bytes - done : piece;
        if (sqlite3_blob_read(blob_, out + done, static_cast<int>(n), static_cast<int>(offset + done)) != SQLITE_OK)
            return false;
        done += n;
    }
    walked_ = std::max(walked_, offset + bytes);
    return true;
}

std::string Blob::error() const
{
    return lastError(file_);
}

void installBudget(DatasetFile &file)
{
    freshBudget(file);
    sqlite3_progress_handler(file.db, budgetInterval, onProgress, &file.budget);
}

std::string failure(const DatasetFile &file, const char *what, const Query &query)
{
    return file.path + ": " + what + ": " + query.error();
}

} // namespace strovread
