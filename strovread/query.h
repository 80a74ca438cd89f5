#ifndef STROVREAD_QUERY_H
#define STROVREAD_QUERY_H

/* Statements and blobs of a dataset file, each finalized or closed on every
   path and run under a fresh step budget, so that no file stalls a reader. */

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace strovread {

/* What a file's statements may spend: the progress handler runs every
   budgetInterval virtual-machine steps and stops a statement after
   budgetCalls runs. */
struct StepBudget {
    long long calls = 0;
    long long limit = 0;
    bool exceeded = false;
};

struct DatasetFile;

/* A statement of the file, finalized on every path, under a fresh budget. */
class Query {
public:
    Query(const DatasetFile &file, const std::string &sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    bool ok() const { return statement_ != nullptr; }
    /* True while there is a row; false at the end or on an error. */
    bool next();
    bool failed() const { return failed_; }
    /* SQLite's message, or the budget's, after a failure. */
    std::string error() const;
    int type(int column) const { return sqlite3_column_type(statement_, column); }
    long long integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const;
    /* The value's bytes whatever its storage class (text without a NUL). */
    std::string bytes(int column) const;
    sqlite3_stmt *statement() const { return statement_; }

private:
    const DatasetFile &file_;
    sqlite3_stmt *statement_ = nullptr;
    bool failed_ = false;
};

/* While it lives, the connection's page cache holds only a few pages: for
   a walk that reads many pages once each and keeps none (the row count's
   scan of row_data and a read of its labels, the first skip far into a
   blob's overflow chain). Each
   page then reuses the buffer of one before, still in the processor's
   cache, where the reader's whole cache would be fresh memory, faulted in
   page by page and given back at strov_close. Only the time changes: a
   cache size SQLite refuses leaves the cache as it was. */
class ScanCache {
public:
    explicit ScanCache(const DatasetFile &file);
    ~ScanCache();
    ScanCache(const ScanCache &) = delete;
    ScanCache &operator=(const ScanCache &) = delete;

private:
    const DatasetFile &file_;
};

/* A value of a col_data row (data, or the string table), read in place
   from SQLite's pages (incremental blob I/O), closed on every path, under a
   fresh budget. */
class Blob {
public:
    Blob(const DatasetFile &file, long long rowid, const char *column = "data");
    ~Blob();
    Blob(const Blob &) = delete;
    Blob &operator=(const Blob &) = delete;
    bool ok() const { return blob_ != nullptr; }
    size_t size() const;
    /* bytes of the value from offset on into into; false when they are not
       all there or SQLite fails. */
    bool read(void *into, size_t bytes, size_t offset = 0);
    std::string error() const;

private:
    const DatasetFile &file_;
    sqlite3_blob *blob_ = nullptr;
    // The end of the farthest read: SQLite knows the overflow pages up to
    // it while the handle is open, and walks the chain past it.
    size_t walked_ = 0;
};

/* The file's change counter as the file holds it now (bytes 24 to 27 of its
   header), read through the connection's own file handle; false when it
   cannot be read. Every commit of another connection changes it (SQLite
   itself tells by it whether the pages it keeps are still the file's), so
   two readings equal under a statement that holds the file's shared lock
   mean no commit came between. */
bool changeCounter(const DatasetFile &file, uint32_t &counter);

/* Installs the step budget on the file's connection. */
void installBudget(DatasetFile &file);

/* SQLite's message, or the budget's when that stopped the statement. */
std::string lastError(const DatasetFile &file);

/* "path: what: " and the query's message. */
std::string failure(const DatasetFile &file, const char *what, const Query &query);

} // namespace strovread

#endif
