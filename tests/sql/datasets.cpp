/*
 * Writes dataset files for the SQL tests through the exports of the version-3 library, so that the
 * tests read back what that library stored. The functions take one course: fill the arrays, start
 * a dataset or reopen one, add the columns and, in a new file, the row labels, then end the
 * dataset. They share one set of exports, and the values follow from the row number, so a test can
 * work out what to expect.
 */
#include "tests/sql/datasets.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "hostkit/strov3_exports.h"
#include "tests/strovread/writer_support.h"

namespace sqltest {

namespace {

const hostkit::Strov3Exports &api()
{
    // A static local is set on the first call, so later writes reuse the same exports.
    static const hostkit::Strov3Exports a = readertest::loadExports(STROV3_LIBRARY, hostkit::resolveStrov3);
    return a;
}

} // namespace

void writeFirst(const std::string &path, int32_t rows)
{
    using readertest::need;
    const hostkit::Strov3Exports &a = api();
    std::vector<int32_t> ints;
    std::vector<std::string> labels;
    for (int32_t k = 0; k < rows; ++k) ints.push_back(k * 10), labels.push_back("row" + std::to_string(k));
    std::vector<const char *> labelPointers = readertest::pointers(labels);
    readertest::writerMessages.clear();
    Dataset *ds = a.startDataset(path.c_str(), "first", rows, readertest::failOnMessage);
    need(ds != nullptr, "startDataset");
    need(a.addIntColumn(ds, "first", ints.data(), 0) == 1, "addIntColumn");
    need(a.addRowLabels(ds, "key", labelPointers.data(), nullptr) == 1, "addRowLabels");
    a.endDataset(ds, 0);
}

// addIntColumn is given no length, so rows has to be the row count the file already has.
void appendColumn(const std::string &path, const std::string &name, int32_t rows)
{
    using readertest::need;
    const hostkit::Strov3Exports &a = api();
    std::vector<int32_t> ints;
    for (int32_t k = 0; k < rows; ++k) ints.push_back(k);
    readertest::writerMessages.clear();
    Dataset *ds = a.reopenDataset(path.c_str(), readertest::failOnMessage);
    need(ds != nullptr, "reopenDataset");
    need(a.addIntColumn(ds, name.c_str(), ints.data(), 0) == 1, "addIntColumn");
    a.endDataset(ds, 0);
}

void writeRows(const std::string &path, int64_t rows)
{
    using readertest::need;
    const hostkit::Strov3Exports &a = api();
    const size_t n = static_cast<size_t>(rows);
    std::vector<int32_t> ints(n), codes(n);
    std::vector<double> doubles(n);
    std::vector<std::string> labels(n);
    for (size_t k = 0; k < n; ++k) {
        ints[k] = rowsMissing(static_cast<int64_t>(k)) ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(k);
        // Quarters are exact in binary, so tests can compare values and sums for equality: row 5
        // holds 1.25.
        doubles[k] = static_cast<double>(k) / 4;
        codes[k] = static_cast<int32_t>(k % 3);
        labels[k] = "r" + std::to_string(k);
    }
    const char *strings[] = {"a", "b", "c"};
    std::vector<const char *> labelPointers = readertest::pointers(labels);
    readertest::writerMessages.clear();
    // The row count goes in as int32_t, so rows must not exceed 2147483647.
    Dataset *ds = a.startDataset(path.c_str(), "rows", static_cast<int32_t>(rows), readertest::failOnMessage);
    need(ds != nullptr, "startDataset");
    need(a.addIntColumn(ds, "i", ints.data(), 0) == 1, "addIntColumn");
    need(a.addDoubleColumn(ds, "x", doubles.data(), 0) == 1, "addDoubleColumn");
    need(a.addStrColumn(ds, "s", codes.data(), strings, 3, 0) == 1, "addStrColumn");
    need(a.addRowLabels(ds, "key", labelPointers.data(), nullptr) == 1, "addRowLabels");
    a.endDataset(ds, 0);
}

} // namespace sqltest
