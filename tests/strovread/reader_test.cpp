/* The reader over files of every version written through the writer
   libraries: what it hands out is compared with the writers' input and with
   the file read back through SQLite. */
#include <gtest/gtest.h>

#include <cstring>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

// One column as the reader must report it. A type code has meaning only within its version: 5 is a
// string column in versions 2 and 3 but str4 in version 1, so the tests compare kind and code
// separately.
struct ColumnCase {
    const char *name;
    int kind;
    long long typeCode;
    const char *typeName;
    // When this is 0 the format value below is not compared, since the reader then reports that
    // the column has none.
    int hasFormat;
    long long format;
};

// Ties a version to the function that writes its sample file and to the columns expected in it, in
// file order: entry i is compared with the reader's column i, whose id is i + 1.
struct VersionCase {
    int version;
    void (*write)(const std::string &);
    std::vector<ColumnCase> columns;
};

// Builds the expected table by hand instead of reading it from a file, so a reader that misreads a
// type or format cannot agree with itself. A change to the columns a writer stores must be
// repeated here.
std::vector<VersionCase> versionCases()
{
    return {
        {3,
         writeV3,
         {{"flags", STROV_KIND_BOOL, 1, "boolean", 1, 0},
          {"count", STROV_KIND_INT32, 2, "int32", 1, 7},
          {"ratio", STROV_KIND_FLOAT32, 4, "float", 1, 0},
          {"weight it's", STROV_KIND_DOUBLE, 3, "double", 1, -2},
          {"colour", STROV_KIND_STRING, 5, "string", 1, 0},
          {"grade", STROV_KIND_STR4, 21, "str4", 1, 0},
          {"bare grade", STROV_KIND_STR4, 21, "str4", 1, 3}}},
        {2,
         writeV2,
         {{"flags", STROV_KIND_BOOL, 1, "boolean", 1, 0},
          {"count", STROV_KIND_INT32, 2, "int32", 1, 7},
          {"ratio", STROV_KIND_FLOAT32, 4, "float", 1, 0},
          {"weight", STROV_KIND_DOUBLE, 3, "double", 1, -2},
          {"colour", STROV_KIND_STRING, 5, "string", 1, 0},
          {"grade", STROV_KIND_STR4, 21, "str4", 1, 1}}},
        {1,
         writeV1,
         {{"flags", STROV_KIND_BOOL, 0, "boolean", 0, 0},
          {"packed", STROV_KIND_BOOL, 1, "packed-boolean", 0, 0},
          {"count", STROV_KIND_INT32, 2, "int32", 0, 0},
          {"weight", STROV_KIND_DOUBLE, 3, "double", 0, 0},
          {"colour", STROV_KIND_STRING, 4, "string", 1, 0},
          {"grade", STROV_KIND_STR4, 5, "str4", 1, 2}}},
    };
}

/* What strov_read_column must give for a column of this kind and name. */
std::string expectedDecoded(int kind, const std::string &name)
{
    // The kind alone selects the writer's input array. A string column decodes to its codes, not
    // its texts, and both str4 columns of version 3 share the same expected bytes although only
    // one has a string table.
    const Data &d = data();
    switch (kind) {
        case STROV_KIND_BOOL:
            return bytesOf(d.flags);
        case STROV_KIND_INT32:
            return bytesOf(d.ints);
        case STROV_KIND_FLOAT32:
            return bytesOf(d.floats);
        case STROV_KIND_DOUBLE:
            return bytesOf(d.doubles);
        case STROV_KIND_STRING:
            return bytesOf(d.codes);
        default:
            return name.empty() ? "" : bytesOf(d.str4);
    }
}

// Writes a new file for each test and version, because gtest builds a new fixture object each
// time. A test may therefore alter its file, as AllLabelsInOneBlock does, without disturbing the
// others.
class EveryVersion : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // Must come before the write, which needs that version's library. A skip in SetUp also
        // keeps the test body from running, so no body sees an unset vc or path.
        if (!haveVersion(GetParam())) GTEST_SKIP() << "no version-" << GetParam() << " library on this processor";
        for (const VersionCase &c : versionCases())
            if (c.version == GetParam()) vc = c;
        path = dir.path("v" + std::to_string(vc.version) + ".strov");
        vc.write(path);
    }
    // Outlives the Reader objects, which are local to the test bodies, so a file is closed before
    // its directory object is destroyed.
    TempDir dir;
    VersionCase vc;
    std::string path;
};

} // namespace

// Walks the columns of the file and checks description, strings and decoded values of each, then
// the answers for column numbers outside the file.
TEST_P(EveryVersion, HandsOutWhatTheWriterStored)
{
    Reader file(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(strov_version(file), vc.version);
    // Only version 3 has a minor version; for the other two the reader answers -1.
    EXPECT_EQ(strov_minor_version(file), vc.version == 3 ? 2 : -1);
    EXPECT_EQ(strov_row_count(file), rows);
    ASSERT_EQ(strov_column_count(file), static_cast<int64_t>(vc.columns.size()));
    EXPECT_EQ(std::string(strov_dataset_name(file)),
              vc.version == 3 ? "reader \xc3\xa9 v3" : "reader v" + std::to_string(vc.version));
    // Sizes are read through SQLite, independently of the reader. Ordering by id makes row i of
    // the result describe column i.
    Rows stored = query(path, "SELECT id, length(data) FROM col_data ORDER BY id;");
    for (size_t i = 0; i < vc.columns.size(); ++i) {
        const ColumnCase &c = vc.columns[i];
        SCOPED_TRACE(c.name);
        int64_t k = static_cast<int64_t>(i);
        size_t length = 0;
        EXPECT_EQ(std::string(strov_column_name(file, k, &length)), c.name);
        EXPECT_EQ(length, strlen(c.name));
        EXPECT_EQ(strov_column_id(file, k), k + 1);
        EXPECT_EQ(strov_column_kind(file, k), c.kind);
        EXPECT_EQ(strov_column_type_code(file, k), c.typeCode);
        EXPECT_STREQ(strov_column_type_name(file, k), c.typeName);
        EXPECT_EQ(std::to_string(strov_column_data_size(file, k)), stored[i][1].bytes);
        // 99 is no expected format, so a call that claims a format but leaves the output untouched
        // fails the comparison below.
        int64_t format = 99;
        EXPECT_EQ(strov_column_format(file, k, &format), c.hasFormat);
        if (c.hasFormat) {
            EXPECT_EQ(format, c.format);
        }

        std::vector<std::string> strings;
        for (int64_t s = 0; s < strov_column_string_count(file, k); ++s) {
            size_t n = 0;
            const char *text = strov_column_string(file, k, s, &n);
            strings.emplace_back(text, n);
        }
        // This column is str4 without a string table: its string count is 0 and it reports no
        // table, yet its values still decode like those of "grade".
        const bool bare = std::string(c.name) == "bare grade";
        if (c.kind == STROV_KIND_STRING)
            EXPECT_EQ(strings, data().strings);
        else if (c.kind == STROV_KIND_STR4 && !bare)
            EXPECT_EQ(strings, data().str4Strings);
        else
            EXPECT_TRUE(strings.empty());
        EXPECT_EQ(strov_column_has_string_table(file, k),
                  c.kind == STROV_KIND_STRING || (c.kind == STROV_KIND_STR4 && !bare));

        size_t size = strov_column_decoded_size(file, k);
        std::string expected = expectedDecoded(c.kind, c.name);
        ASSERT_EQ(size, expected.size());
        // One byte more than needed, filled with a marker. The reader is told the full capacity,
        // so only its own size calculation keeps it from touching the last byte.
        std::string buffer(size + 1, '\x55');
        ASSERT_EQ(strov_read_column(file, k, &buffer[0], size + 1), STROV_OK) << strov_last_error(file);
        EXPECT_EQ(buffer.substr(0, size), expected);
        EXPECT_EQ(buffer[size], '\x55') << "wrote past the decoded size";
        // One byte too few must be refused with a range error rather than filled in part. For
        // "count", with 4 bytes a value, that is a capacity of 4 * rows - 1.
        EXPECT_EQ(strov_read_column(file, k, &buffer[0], size - 1), STROV_ERROR_RANGE);
    }
    // Numbers outside the file give a plain failure value, 0, a null pointer or a range error, for
    // a negative column as well as for one past the end.
    EXPECT_EQ(strov_column_kind(file, -1), 0);
    EXPECT_EQ(strov_column_name(file, 99, nullptr), nullptr);
    EXPECT_EQ(strov_read_column(file, 99, nullptr, 0), STROV_ERROR_RANGE);
}

TEST_P(EveryVersion, LabelsAndTheirHeader)
{
    Reader file(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(strov_has_labels(file), 1);
    // strov_label does not load anything by itself: until strov_load_labels has run, even row 0
    // gives null.
    EXPECT_EQ(strov_label(file, 0, nullptr), nullptr) << "labels before they are loaded";
    ASSERT_EQ(strov_load_labels(file), STROV_OK) << strov_last_error(file);
    EXPECT_STREQ(strov_label_header(file), "key");
    for (int32_t i = 0; i < rows; ++i) {
        size_t length = 0;
        const char *label = strov_label(file, i, &length);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label, length), data().labels[static_cast<size_t>(i)]);
    }
    // Rows count from 0, so the number equal to the row count is the first one out of range.
    EXPECT_EQ(strov_label(file, rows, nullptr), nullptr);
}

/* strov_labels hands out the same labels as strov_label, exactly: a NULL
   label, an empty one, one holding a NUL byte and a non-ASCII one. */
TEST_P(EveryVersion, AllLabelsInOneBlock)
{
    // Done before the Reader opens the file. Ids start at 1, so id 2 is row 1 in the checks below.
    // The casts from hexadecimal store text with a NUL byte inside (a, NUL, b) and at its end.
    exec(path, "UPDATE row_data SET label = NULL WHERE id = 2;"
               "UPDATE row_data SET label = '' WHERE id = 3;"
               "UPDATE row_data SET label = CAST(X'610062' AS TEXT) WHERE id = 4;"
               "UPDATE row_data SET label = CAST(X'C3A900' AS TEXT) WHERE id = 9;");
    std::vector<std::string> expected = data().labels;
    // A NULL label takes the same room in the block as an empty one, just its terminator; only the
    // nulls array tells rows 1 and 2 apart.
    expected[1] = "";
    expected[2] = "";
    // The explicit length is needed: without it the string would end at the first NUL byte.
    expected[3] = std::string("a\0b", 3);
    expected[8] = std::string("\xc3\xa9\0", 3);
    Reader file(path);
    ASSERT_TRUE(file);
    const char *bytes = nullptr;
    const int64_t *offsets = nullptr;
    const unsigned char *nulls = nullptr;
    ASSERT_EQ(strov_labels(file, &bytes, &offsets, &nulls), STROV_OK) << strov_last_error(file);
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(offsets, nullptr);
    ASSERT_NE(nulls, nullptr);
    EXPECT_EQ(offsets[0], 0);
    std::string joined;
    for (int32_t i = 0; i < rows; ++i) {
        SCOPED_TRACE(i);
        const std::string &label = expected[static_cast<size_t>(i)];
        // Rebuilds the block by hand, with a NUL after every label. An offset thus rises by the
        // label's length plus one: by 4 for the three bytes of row 3, by 1 for rows 1 and 2.
        joined += label + '\0';
        EXPECT_EQ(offsets[i + 1], static_cast<int64_t>(joined.size()));
        EXPECT_EQ(nulls[i], i == 1 ? 1 : 0);
        size_t length = 99;
        const char *one = strov_label(file, i, &length);
        if (i == 1) {
            EXPECT_EQ(one, nullptr);
        } else {
            // Compares addresses, not texts. This also shows that strov_labels has loaded the
            // labels, as strov_load_labels is not called here.
            ASSERT_EQ(one, bytes + offsets[i]) << "strov_label points into the same block";
            EXPECT_EQ(std::string(one, length), label);
        }
    }
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(offsets[rows])), joined);
}

TEST_P(EveryVersion, MetadataAsStoredInThatVersionsTable)
{
    Reader file(path);
    ASSERT_TRUE(file);
    // SELECT * keeps the table's own column order, which is the order of the reader's field
    // numbers, and rowid order is that of its entries.
    Rows stored = query(path, "SELECT * FROM meta_data ORDER BY rowid;");
    ASSERT_EQ(strov_meta_count(file), static_cast<int64_t>(stored.size()));
    ASSERT_EQ(strov_meta_field_count(file), vc.version == 3 ? 4 : 3);
    std::vector<std::string> names;
    for (int f = 0; f < strov_meta_field_count(file); ++f) names.push_back(strov_meta_field_name(file, f));
    EXPECT_EQ(names, vc.version == 3   ? std::vector<std::string>({"table_name", "name", "value", "aux"})
                     : vc.version == 2 ? std::vector<std::string>({"type", "name", "value"})
                                       : std::vector<std::string>({"name", "value", "TEXT"}));
    for (size_t e = 0; e < stored.size(); ++e)
        for (size_t f = 0; f < stored[e].size(); ++f) {
            const char *bytes = nullptr;
            size_t length = 0;
            // Starts empty, so a field for which the reader gives no bytes is compared as a type
            // with empty content.
            Cell cell;
            cell.type = strov_meta_field(file, static_cast<int64_t>(e), static_cast<int>(f), &bytes, &length);
            if (bytes) cell.bytes.assign(bytes, length);
            EXPECT_EQ(cell, stored[e][f]) << "entry " << e << " field " << f;
        }
    EXPECT_EQ(strov_meta_field(file, static_cast<int64_t>(stored.size()), 0, nullptr, nullptr), 0);
}

TEST_P(EveryVersion, DigestsAndVerify)
{
    Reader file(path);
    ASSERT_TRUE(file);
    if (vc.version == 1) {
        EXPECT_EQ(strov_column_name_digest(file), nullptr);
        EXPECT_EQ(strov_row_label_digest(file), nullptr);
    } else {
        // Version 3 finds the digests by table and name, version 2 by name alone, under different
        // names.
        const char *columnEntry =
            vc.version == 3 ? "table_name = 'col_data' AND name = 'field_MD5'" : "name = 'ColNameMD5'";
        const char *labelEntry =
            vc.version == 3 ? "table_name = 'row_data' AND name = 'field_MD5'" : "name = 'RowLabelMD5'";
        EXPECT_EQ(std::string(strov_column_name_digest(file)),
                  scalar(path, std::string("SELECT value FROM meta_data WHERE ") + columnEntry));
        EXPECT_EQ(std::string(strov_row_label_digest(file)),
                  scalar(path, std::string("SELECT value FROM meta_data WHERE ") + labelEntry));
        // The digest covers the names joined without a separator, for version 2
        // "flagscountratioweightcolourgrade". Comparing with the stored entry alone would not show
        // that it belongs to these names.
        std::string names;
        for (const ColumnCase &c : vc.columns) names += c.name;
        EXPECT_EQ(std::string(strov_column_name_digest(file)), referenceMd5(names));
    }
    EXPECT_EQ(strov_verify(file), STROV_OK) << findingsOf(file);
    // The leading digit is the severity that findingsOf puts before the text. Version 1 yields a
    // finding of severity 1, and strov_verify still returns STROV_OK.
    std::string expected = vc.version == 1 ? "1 digests: version 1 stores none"
                                           : "0 column names and row labels match their digests as written in 1 run";
    EXPECT_NE(findingsOf(file).find(expected), std::string::npos) << findingsOf(file);
}

TEST_P(EveryVersion, ExtraFields)
{
    Reader file(path);
    ASSERT_TRUE(file);
    // Table 0 holds extra fields of the columns, with one value per column; table 1 those of the
    // rows, with one value per row.
    struct Expected {
        int table;
        std::string name;
        std::vector<Cell> values;
    };
    std::vector<Expected> expected;
    if (vc.version == 3) {
        expected.push_back({0, "unit", {}});
        // One value for each of the seven columns, 10 to 16. back() is the field pushed last, so
        // each loop must directly follow its own push_back.
        for (int i = 0; i < 7; ++i) expected.back().values.push_back(integer(10 + i));
        expected.push_back({1, "note's", {text(data().labels[0]), text(data().labels[1])}});
        for (int i = 2; i < rows; ++i) expected.back().values.push_back(null());
    } else if (vc.version == 2) {
        expected.push_back({0, "origin", {text("p0"), text("p1"), null(), text("p3"), text("p4"), text("p5")}});
        expected.push_back({0, "rank", {integer(5), null(), integer(7), integer(8), integer(9), integer(10)}});
    } else {
        expected.push_back({0, "origin", {text("p0"), null(), text("p0"), null(), null(), null()}});
    }
    for (int table = 0; table < 2; ++table) {
        // Holds pointers into expected, which is complete by now; adding to it later could move
        // its elements. The order within a table is kept, since the reader's field f is compared
        // with entry f.
        std::vector<const Expected *> mine;
        for (const Expected &e : expected)
            if (e.table == table) mine.push_back(&e);
        ASSERT_EQ(strov_extra_field_count(file, table), static_cast<int64_t>(mine.size()));
        for (size_t f = 0; f < mine.size(); ++f) {
            EXPECT_EQ(std::string(strov_extra_field_name(file, table, static_cast<int64_t>(f))), mine[f]->name);
            for (size_t i = 0; i < mine[f]->values.size(); ++i) {
                const char *bytes = nullptr;
                size_t length = 0;
                Cell cell;
                cell.type = strov_extra_field_value(file, table, static_cast<int64_t>(f), static_cast<int64_t>(i),
                                                    &bytes, &length);
                if (bytes) cell.bytes.assign(bytes, length);
                EXPECT_EQ(cell, mine[f]->values[i]) << mine[f]->name << " " << i;
            }
            // The first position past the last value gives 0, which differs from a stored NULL:
            // that one is compared above as a value with its own type.
            EXPECT_EQ(strov_extra_field_value(file, table, static_cast<int64_t>(f),
                                              static_cast<int64_t>(mine[f]->values.size()), nullptr, nullptr),
                      0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryVersion, ::testing::Values(3, 2, 1));
