/* Aux fields and column properties named like SQLite's row key (rowid, oid,
   _rowid_) hide it under that name: the reader addresses rows by id and
   orders entries by a name they leave free, so every column, field value and
   entry reads as in the file without them. */
#include <gtest/gtest.h>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

/* Everything a reader hands out of a file, as text. */
struct Contents {
    std::vector<std::string> columns; // decoded bytes
    std::vector<std::string> entries; // every field of every entry
    std::vector<std::string> labels;
};

Contents contentsOf(strov_file *file)
{
    Contents out;
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        std::string bytes(strov_column_decoded_size(file, k), '\0');
        EXPECT_EQ(strov_read_column(file, k, &bytes[0], bytes.size()), STROV_OK) << strov_last_error(file);
        out.columns.push_back(bytes);
    }
    for (int64_t e = 0; e < strov_meta_count(file); ++e) {
        std::string fields;
        for (int f = 0; f < strov_meta_field_count(file); ++f) {
            const char *bytes = nullptr;
            size_t length = 0;
            int storage = strov_meta_field(file, e, f, &bytes, &length);
            fields += std::to_string(storage) + ":" + std::string(bytes ? bytes : "", length) + "|";
        }
        out.entries.push_back(fields);
    }
    EXPECT_EQ(strov_load_labels(file), STROV_OK);
    for (int64_t i = 0; i < strov_row_count(file); ++i) {
        size_t length = 0;
        const char *label = strov_label(file, i, &length);
        out.labels.push_back(label ? std::string(label, length) : "(null)");
    }
    return out;
}

/* The values of the extra field named name of table (0 col_data, 1
   row_data), as text. */
std::vector<std::string> fieldValues(strov_file *file, int table, const std::string &name)
{
    std::vector<std::string> values;
    for (int64_t f = 0; f < strov_extra_field_count(file, table); ++f) {
        if (name != strov_extra_field_name(file, table, f)) continue;
        const int64_t count = table == 0 ? strov_column_count(file) : strov_row_count(file);
        for (int64_t i = 0; i < count; ++i) {
            const char *bytes = nullptr;
            size_t length = 0;
            strov_extra_field_value(file, table, f, i, &bytes, &length);
            values.push_back(std::string(bytes ? bytes : "", length));
        }
    }
    return values;
}

struct Case {
    int version;
    void (*write)(const std::string &);
    const char *sql;
    int table;
    const char *field;
    std::vector<std::string> values; // of the field, in id order
};

} // namespace

TEST(RowKeyNames, HideNothingFromTheReader)
{
    // Each field holds the ids backwards: read by SQLite's rowid, column k
    // would get the data of column count + 1 - k.
    const Case cases[] = {
        {3,
         writeV3,
         "ALTER TABLE col_data ADD COLUMN rowid; UPDATE col_data SET rowid = (SELECT COUNT(*) FROM col_data) + 1 - id;",
         0,
         "rowid",
         {"7", "6", "5", "4", "3", "2", "1"}},
        {3,
         writeV3,
         "ALTER TABLE col_data ADD COLUMN oid; UPDATE col_data SET oid = (SELECT COUNT(*) FROM col_data) + 1 - id;",
         0,
         "oid",
         {"7", "6", "5", "4", "3", "2", "1"}},
        {3,
         writeV3,
         "ALTER TABLE row_data ADD COLUMN _rowid_; UPDATE row_data SET _rowid_ = 10 - id;",
         1,
         "_rowid_",
         {"9", "8", "7", "6", "5", "4", "3", "2", "1"}},
        {3, writeV3, "ALTER TABLE meta_data ADD COLUMN rowid; UPDATE meta_data SET rowid = -oid;", 0, nullptr, {}},
        {2,
         writeV2,
         "ALTER TABLE col_data ADD COLUMN '_rowid_'; "
         "UPDATE col_data SET _rowid_ = (SELECT COUNT(*) FROM col_data) + 1 - id;",
         0,
         "_rowid_",
         {"6", "5", "4", "3", "2", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        if (!haveVersion(c.version)) continue;
        TempDir dir;
        const std::string plain = dir.path("plain.strov"), named = dir.path("named.strov");
        c.write(plain);
        c.write(named);
        exec(named, c.sql);
        Reader reference(plain), file(named);
        ASSERT_TRUE(reference) << reference.error.message;
        ASSERT_TRUE(file) << file.error.message;
        Contents expected = contentsOf(reference), actual = contentsOf(file);
        EXPECT_EQ(actual.columns, expected.columns);
        EXPECT_EQ(actual.entries, expected.entries);
        EXPECT_EQ(actual.labels, expected.labels);
        if (c.field != nullptr) {
            EXPECT_EQ(fieldValues(file, c.table, c.field), c.values);
        }
        Reader checked(named, true);
        ASSERT_TRUE(checked);
        EXPECT_EQ(strov_verify(checked), STROV_OK) << findingsOf(checked);
    }
}
