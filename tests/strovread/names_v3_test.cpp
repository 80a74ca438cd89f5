/* Version-3 aux fields of any name and any number, written through the
   library's documented calls: every such file reopens, takes a second run
   and reads back through the reader, and verify finds nothing wrong. */
#include <gtest/gtest.h>

#include "hostkit/strov3_exports.h"
#include "strovread/strovread.h"
#include "tests/strovread/names_support.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writer_support.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

const hostkit::Strov3Exports &api()
{
    static const hostkit::Strov3Exports loaded = loadExports(STROV3_LIBRARY, hostkit::resolveStrov3);
    return loaded;
}

const int32_t rowCount = 3;

} // namespace

TEST(HostNames, Version3AuxFieldsOfAnyNameReopenAndReadBack)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    const hostkit::Strov3Exports &a = api();
    const std::vector<std::string> names = hostNames();
    const std::vector<int32_t> ints = {1, 2, 3};
    const std::vector<std::string> labelTexts = {"r1", "r2", "r3"};
    const std::vector<const char *> labels = pointersTo(labelTexts);
    TempDir dir;
    const std::string path = dir.path("names.strov");

    // The list is shared between tests, so it is emptied before the checks that it stayed empty.
    writerMessages.clear();
    Dataset *ds = a.startDataset(path.c_str(), "names", rowCount, failOnMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(a.addIntColumn(ds, "first", ints.data(), 0), 1);
    ASSERT_EQ(a.addRowLabels(ds, "key", labels.data(), nullptr), 1);
    for (size_t f = 0; f < names.size(); ++f) {
        SCOPED_TRACE(names[f].substr(0, 40));
        const char *name = names[f].c_str();
        // The same name goes into both tables, as names need to be distinct only within one table.
        ASSERT_EQ(a.addAuxField(ds, "col_data", name), 1);
        ASSERT_EQ(a.addAuxField(ds, "row_data", name), 1);
        const int32_t first = static_cast<int32_t>(f);
        // Only one column exists so far, hence one value; the second run replaces this integer
        // with 0.5.
        ASSERT_EQ(a.setAuxFieldIntValues(ds, "col_data", name, &first, 1, nullptr), 1);
        // The name serves as a value too, and the differing middle row would show values landing
        // in the wrong row.
        const std::vector<const char *> values = {name, "v", name};
        ASSERT_EQ(a.setAuxFieldStringValues(ds, "row_data", name, values.data(), rowCount, nullptr), 1);
    }
    a.endDataset(ds, 0);
    ASSERT_EQ(writerMessages, std::vector<std::string>{});
    // Reading starts only after endDataset, when the writer is done with the file.
    expectReadsBack(path, rowCount, 1);

    // A second run appends a column and sets the fields of both.
    ds = a.reopenDataset(path.c_str(), failOnMessage);
    ASSERT_NE(ds, nullptr) << (writerMessages.empty() ? "" : writerMessages[0].substr(0, 200));
    ASSERT_EQ(a.addIntColumn(ds, "second", ints.data(), 0), 1);
    for (size_t f = 0; f < names.size(); ++f) {
        // Now there are two columns, so each field takes two values, the first overwriting an
        // integer with a double.
        const std::vector<double> doubles = {0.5, static_cast<double>(f)};
        ASSERT_EQ(a.setAuxFieldDoubleValues(ds, "col_data", names[f].c_str(), doubles.data(), 2, nullptr), 1);
    }
    a.endDataset(ds, 0);
    ASSERT_EQ(writerMessages, std::vector<std::string>{});
    expectReadsBack(path, rowCount, 2);

    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(fieldNames(file, 0), names);
    EXPECT_EQ(fieldNames(file, 1), names);
    for (size_t f = 0; f < names.size(); ++f) {
        SCOPED_TRACE(names[f].substr(0, 40));
        // A whole number must still read as a double: f = 3 gives "2:3.0", not "1:3".
        EXPECT_EQ(fieldValues(file, 0, static_cast<int64_t>(f), 2),
                  (std::vector<std::string>{"2:0.5", "2:" + std::to_string(f) + ".0"}));
        // The second run touched no row_data field, so the values of the first run must still be
        // there.
        EXPECT_EQ(fieldValues(file, 1, static_cast<int64_t>(f), rowCount),
                  (std::vector<std::string>{"3:" + names[f], "3:v", "3:" + names[f]}));
    }
    // SQLite's own view of the file agrees.
    EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
    // One entry for each name in each of the two tables; setting values again in the second run
    // must add none.
    EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM meta_data WHERE name = 'aux_field'"),
              std::to_string(2 * names.size()));
}

/* As many aux fields as SQLite lets a table have: the one past them is
   SQLite's refusal of that call, and the file reopens and reads back. */
TEST(HostNames, AsManyAuxFieldsAsSqliteAllows)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    const hostkit::Strov3Exports &a = api();
    const std::vector<int32_t> ints = {1, 2, 3};
    TempDir dir;
    const std::string path = dir.path("wide.strov");
    writerMessages.clear();
    Dataset *ds = a.startDataset(path.c_str(), "wide", rowCount, failOnMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(a.addIntColumn(ds, "first", ints.data(), 0), 1);
    const std::vector<std::string> labelTexts = {"r1", "r2", "r3"};
    const std::vector<const char *> labels = pointersTo(labelTexts);
    ASSERT_EQ(a.addRowLabels(ds, "key", labels.data(), nullptr), 1);
    int added = 0;
    // The break skips the increment, so added counts only accepted fields, which are f0 to f(added
    // - 1).
    for (;; ++added) {
        const std::string name = "f" + std::to_string(added);
        if (a.addAuxField(ds, "row_data", name.c_str()) != 1) break;
        // Ends the test if the library never refuses a field.
        ASSERT_LT(added, 100000);
    }
    // SQLite's limit on the columns of a table, less id and label.
    ASSERT_EQ(writerMessages.size(), 1u);
    // rfind from position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(writerMessages[0].rfind("too many columns on ", 0), 0u) << writerMessages[0];
    // The refusal was expected and must not count in the check for an empty list after the second
    // run.
    writerMessages.clear();
    const int32_t last = 7;
    // Setting the last accepted field shows that the dataset is still usable after the refusal.
    const std::string lastName = "f" + std::to_string(added - 1);
    ASSERT_EQ(a.setAuxFieldIntValues(ds, "row_data", lastName.c_str(), &last, 1, nullptr), 1);
    a.endDataset(ds, 0);
    // A lower bound of 1996 rather than an exact count, since SQLite's column limit can be changed
    // when it is built.
    EXPECT_GE(added, 1998 - 2);

    // Reopening has to cope with a row_data table that has no room for another column.
    ds = a.reopenDataset(path.c_str(), failOnMessage);
    ASSERT_NE(ds, nullptr) << (writerMessages.empty() ? "" : writerMessages[0]);
    ASSERT_EQ(a.addIntColumn(ds, "second", ints.data(), 0), 1);
    a.endDataset(ds, 0);
    ASSERT_EQ(writerMessages, std::vector<std::string>{});
    expectReadsBack(path, rowCount, 2);
    Reader file(path);
    ASSERT_TRUE(file);
    // The exact count shows that the refused field left nothing behind and that the second run
    // lost none.
    EXPECT_EQ(strov_extra_field_count(file, 1), added);
}
