/*
 * Supplies awkward names and the read-back checks for tests that write such names into a file. The
 * tests write the names in list order and later compare the field names read with the same list,
 * so its order matters. The field helpers flatten what the reader returns into vectors of strings,
 * which lets one comparison cover a whole field. The last function opens a finished file twice,
 * once to read it and once to verify it.
 */
#include "tests/strovread/names_support.h"

#include <gtest/gtest.h>

#include "tests/strovread/reader_fixture.h"

namespace readertest {

std::vector<std::string> hostNames()
{
    // No two names are equal, even with ASCII case folded, and none holds a NUL, so each survives
    // as a C string and can be a column of one table.
    return {"plain",
            "",
            " ",
            "it's",
            "''",
            "\"double\"",
            "[brackets]",
            "]",
            "`back`ticks`",
            "two words",
            "semi;colon",
            "-- a comment",
            "/* unended",
            "(",
            "new\nline\ttab",
            "\xff\xfe not UTF-8",
            "select",
            "PRIMARY KEY",
            "CHECK",
            "DEFAULT",
            "AS",
            "ON CONFLICT IGNORE",
            "WITHOUT ROWID",
            "data2",
            "rowid",
            "oid",
            "_rowid_",
            "\xc3\xa9t\xc3\xa9",
            "\xc3\x89T\xc3\x89",
            "\xe6\x97\xa5\xe6\x9c\xac",
            std::string(127, 'a'),
            std::string(128, 'b'),
            std::string(129, '\''),
            std::string(10000, 'x'),
            std::string(5000, '"') + "\xc3\xa9"};
}

std::vector<const char *> pointersTo(const std::vector<std::string> &texts)
{
    std::vector<const char *> out;
    // The pointers borrow from texts, which must outlive them unchanged.
    for (const std::string &text : texts) out.push_back(text.c_str());
    return out;
}

std::vector<std::string> fieldNames(strov_file *file, int table)
{
    std::vector<std::string> names;
    for (int64_t f = 0; f < strov_extra_field_count(file, table); ++f)
        names.push_back(strov_extra_field_name(file, table, f));
    return names;
}

std::vector<std::string> fieldValues(strov_file *file, int table, int64_t f, int64_t count)
{
    std::vector<std::string> values;
    for (int64_t i = 0; i < count; ++i) {
        const char *bytes = nullptr;
        size_t length = 0;
        int storage = strov_extra_field_value(file, table, f, i, &bytes, &length);
        // The length ends the value, not a NUL, and a null pointer becomes "" because std::string
        // cannot be built from null.
        values.push_back(std::to_string(storage) + ":" + std::string(bytes ? bytes : "", length));
    }
    return values;
}

void expectReadsBack(const std::string &path, int64_t rowCount, int64_t columnCount)
{
    Reader file(path);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(strov_row_count(file), rowCount);
    ASSERT_EQ(strov_column_count(file), columnCount);
    for (int64_t k = 0; k < columnCount; ++k) {
        std::string bytes(strov_column_decoded_size(file, k), '\0');
        EXPECT_EQ(strov_read_column(file, k, &bytes[0], bytes.size()), STROV_OK) << strov_last_error(file);
    }
    EXPECT_EQ(strov_load_labels(file), STROV_OK) << strov_last_error(file);
    Reader checked(path, true);
    ASSERT_TRUE(checked) << checked.error.message;
    EXPECT_EQ(strov_verify(checked), STROV_OK) << findingsOf(checked);
}

} // namespace readertest
