// Arbitrary bytes as a dataset file: reopen it, append a column, end. The
// host sizes its array by the columns the file holds, as a host that wrote
// them would: a row count the file does not agree with reads past it.
#include <stdint.h>
#include <stdio.h>

#include <vector>

#ifdef STROV_FUZZ_V2
#include "strov2/dataset.h"
#else
#include "strov3/dataset.h"
#endif
#include "fuzz/input.h"

namespace {

void quiet(const char *) {}

#ifdef STROV_FUZZ_V2
const int64_t doubleBytes = 4; // updateFloatColumn may have replaced a double column's data
#else
const int64_t doubleBytes = 8;
#endif

// The fewest rows any stored column holds, by its kind and blob length; -1
// when no column says (or the file cannot be read that way).
int64_t rowsHeldByColumns(const char *path)
{
    sqlite3 *db = nullptr;
    int64_t held = -1;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT type, format, length(CAST(data AS BLOB)) FROM col_data;", -1, &stmt,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                int64_t type = sqlite3_column_int64(stmt, 0);
                int64_t length = sqlite3_column_int64(stmt, 2);
                int64_t rows = -1;
                if (type == 1) rows = length * 8;
                if (type == 2 || type == 4 || type == 5) rows = length / 4;
                if (type == 3) rows = length / doubleBytes;
                if (type == 21 &&
                    !(sqlite3_column_type(stmt, 1) == SQLITE_INTEGER && sqlite3_column_int64(stmt, 1) == 3)) {
                    rows = length * 4;
                }
                if (rows >= 0 && (held < 0 || rows < held)) held = rows;
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    removeFuzzFile();
    FILE *file = fopen(fuzzFile().c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    int64_t held = rowsHeldByColumns(fuzzFile().c_str());
    Dataset *ds = reopenDataset(fuzzFile().c_str(), quiet);
    if (ds == nullptr) return 0;
    // The host passes as many values as the stored columns hold, or rowCount
    // when there are none; a file may claim more rows than a host would hold
    // in memory, and then it writes no column. A count below 0 must not make
    // the library read anything.
    int64_t hostRows = held >= 0 ? held : ds->rowCount;
    if (hostRows <= (1 << 20)) {
        std::vector<int32_t> values(hostRows > 0 ? static_cast<size_t>(hostRows) : 1, 7);
#ifdef STROV_FUZZ_V2
        addIntColumn(ds, "appended", values.data(), 0, nullptr);
#else
        addIntColumn(ds, "appended", values.data(), 0);
#endif
    }
#ifdef STROV_FUZZ_V2
    endDataset(ds, 0, 0);
#else
    endDataset(ds, 0);
#endif
    return 0;
}
