// Arbitrary bytes as a dataset file: reopen it, append columns of each
// width and row labels, end. The host sizes its arrays by the row count a
// reopen takes, row_data's (its count; in version 3 its largest id, the same
// wherever a reopen accepts the ids), as a host appending to a file it did
// not write does; each array is exactly that long, so an append that reads
// more rows reads past it, which the sanitizers catch.
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#ifdef STROV_FUZZ_V2
#include "strov2/dataset.h"
#else
#include "strov3/dataset.h"
#endif
#include "fuzz/input.h"
#include "strovread/strovread.h"

namespace {

void quiet(const char *) {}

// The rows of row_data; -1 when the reader refuses the file (its schema, so
// that counting evaluates nothing the file stores) or counting fails, and a
// host would then not know how many values to pass.
int64_t rowsOfRowData(const char *path)
{
    strov_file *file = strov_open(path, nullptr);
    if (file == nullptr) return -1;
    strov_close(file);
    sqlite3 *db = nullptr;
    int64_t rows = -1;
    sqlite3_stmt *count = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM row_data;", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

// Heap blocks of exactly the bytes a host holds for rows values, never
// empty (a zero-length vector could hand over a null pointer).
template <typename T>
std::vector<T> hostArray(int64_t count)
{
    return std::vector<T>(count > 0 ? static_cast<size_t>(count) : 1);
}

void appendColumns(Dataset *ds, int64_t rows)
{
    std::vector<int32_t> ints = hostArray<int32_t>(rows);
    std::vector<double> doubles = hostArray<double>(rows);
    std::vector<unsigned char> bits = hostArray<unsigned char>((rows + 7) / 8);
    std::vector<const char *> labels(rows > 0 ? static_cast<size_t>(rows) : 1, "x");
#ifdef STROV_FUZZ_V2
    addIntColumn(ds, "appended", ints.data(), 0, nullptr);
    addDoubleColumn(ds, "appended double", doubles.data(), 0, nullptr);
    addBoolColumn(ds, "appended bool", bits.data(), 0, nullptr);
    addRowLabels(ds, "appended", labels.data());
#else
    addIntColumn(ds, "appended", ints.data(), 0);
    addDoubleColumn(ds, "appended double", doubles.data(), 0);
    addBoolColumn(ds, "appended bool", bits.data(), 0);
    addRowLabels(ds, "appended", labels.data(), nullptr);
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    removeFuzzFile();
    FILE *file = fopen(fuzzFile().c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    const int64_t rows = rowsOfRowData(fuzzFile().c_str());
    Dataset *ds = reopenDataset(fuzzFile().c_str(), quiet);
    if (ds == nullptr) {
        removeFuzzFile();
        return 0;
    }
    // A file may claim more rows than a host would hold in memory; then it
    // appends nothing, and neither does a host the reader refused.
    if (rows >= 0 && rows <= (1 << 20)) appendColumns(ds, rows);
#ifdef STROV_FUZZ_V2
    endDataset(ds, 0, 0);
#else
    endDataset(ds, 0);
#endif
    removeFuzzFile();
    return 0;
}
