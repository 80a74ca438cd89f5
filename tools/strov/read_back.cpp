#include "tools/strov/read_back.h"

#include <sqlite3.h>

#include <cstdlib>
#include <initializer_list>

#include "common/open_checks.h"
#include "strovread/format.h"

namespace strovtool {

namespace {

/* The first column of the query's one row; texts are bound to ?1, ?2, ... */
long long queryNumber(sqlite3 *db, const std::string &sql, std::initializer_list<const char *> texts, bool &ok)
{
    sqlite3_stmt *statement = nullptr;
    long long value = -1;
    bool bound = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
    int index = 0;
    for (const char *text : texts)
        bound = bound && sqlite3_bind_text(statement, ++index, text, -1, SQLITE_STATIC) == SQLITE_OK;
    if (bound && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    else
        ok = false;
    sqlite3_finalize(statement);
    return value;
}

} // namespace

/* endDataset returns nothing: a failed commit shows only as a message (and
   a version-1 library prints it to standard output), which the tool cannot
   tell from others. Reading back what a reader needs is the one sure sign
   that the run was stored. */
bool checkCommitted(const std::string &path, int version, size_t columns, size_t rows, std::string &error)
{
    char *copy = nullptr;
    const char *name = sqliteFileName(path.c_str(), &copy);
    sqlite3 *db = nullptr;
    int rc = name ? sqlite3_open_v2(name, &db, SQLITE_OPEN_READONLY, nullptr) : SQLITE_NOMEM;
    free(copy);
    bool ok = rc == SQLITE_OK;
    long long columnCount = ok ? queryNumber(db, "SELECT COUNT(*) FROM col_data;", {}, ok) : -1;
    long long rowCount = ok ? queryNumber(db, "SELECT COUNT(label) FROM row_data;", {}, ok) : -1;
    long long digests = 2;
    if (ok && version == 3)
        digests = queryNumber(db,
                              "SELECT COUNT(*) FROM meta_data WHERE table_name IN ('col_data', 'row_data') AND "
                              "name = ?1;",
                              {strovread::v3DigestName}, ok);
    else if (ok && version == 2)
        digests =
            queryNumber(db,
                        "SELECT COUNT(*) FROM meta_data WHERE type = " + std::to_string(strovread::metaTypeDataset) +
                            " AND name IN (?1, ?2);",
                        {strovread::v2ColumnDigestName, strovread::v2LabelDigestName}, ok);
    std::string reason = ok ? "" : (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    if (ok && columnCount == static_cast<long long>(columns) && rowCount == static_cast<long long>(rows) &&
        digests == 2)
        return true;
    error = "the dataset was not stored completely" + (reason.empty() ? std::string() : ": " + reason);
    return false;
}

} // namespace strovtool
