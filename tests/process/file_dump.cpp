/*
 * Reads an SQLite file into a FileDump and compares two dumps through test expectations. The
 * schema listing drives the reading: each entry of type table is fetched in rowid order and has
 * its creation time masked before it is stored. The comparison pairs tables by position, so it
 * stops when the schemas or table counts differ; differences in settings, rows and cells are
 * reported and it goes on.
 */
#include "file_dump.h"

#include <gtest/gtest.h>

#include <regex>

namespace strovtest {

namespace {

// Quotes a name as an SQL identifier by doubling inner quotes: a"b becomes "a""b".
std::string sqlName(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += c;
    }
    return out + "\"";
}

// The creation time is the one value two runs of the same calls may differ
// in: check its form, then replace it by a fixed text.
void setCreateTimeAside(const std::string &file, TableDump &table)
{
    // The column positions found here index the cells of the rows, which SELECT * returns in the
    // same order.
    Rows columns = query(file, "SELECT name FROM pragma_table_info(" + sqlName(table.name) + ")");
    int nameColumn = -1, valueColumn = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i][0] == text("name")) nameColumn = static_cast<int>(i);
        if (columns[i][0] == text("value")) valueColumn = static_cast<int>(i);
    }
    // A table lacking either column has no such entry and stays as read.
    if (nameColumn < 0 || valueColumn < 0) return;
    static const std::regex form("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    for (std::vector<Cell> &row : table.rows) {
        if (!(row[nameColumn] == text("create_time"))) continue;
        Cell &value = row[valueColumn];
        EXPECT_EQ(value.type, SQLITE_TEXT) << file;
        EXPECT_TRUE(std::regex_match(value.bytes, form)) << file << ": create_time " << value.bytes;
        // Replaced even when the form was wrong; that failure is already recorded.
        value = text("(create_time)");
    }
}

} // namespace

FileDump dumpFile(const std::string &file)
{
    FileDump dump;
    for (const char *setting : {"encoding", "page_size", "page_count", "freelist_count", "schema_version",
                                "user_version", "application_id", "default_cache_size"}) {
        Rows value = query(file, std::string("PRAGMA ") + setting);
        // A setting that returns no row is kept as null, so both dumps list the same settings in
        // the same order.
        dump.settings.push_back({text(setting), value.empty() ? null() : value[0][0]});
    }
    dump.schema = query(file, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY rowid");
    for (const std::vector<Cell> &entry : dump.schema) {
        if (!(entry[0] == text("table"))) continue;
        TableDump table{entry[1].bytes, query(file, "SELECT * FROM " + sqlName(entry[1].bytes) + " ORDER BY rowid")};
        setCreateTimeAside(file, table);
        dump.tables.push_back(table);
    }
    return dump;
}

void expectSameContent(const FileDump &expected, const FileDump &actual, const std::string &what)
{
    EXPECT_EQ(expected.settings, actual.settings) << what << ": file settings";
    // Equal schemas make the tables at one index the same table, which the loop below relies on.
    ASSERT_EQ(expected.schema, actual.schema) << what << ": schema";
    ASSERT_EQ(expected.tables.size(), actual.tables.size()) << what;
    for (size_t t = 0; t < expected.tables.size(); ++t) {
        const TableDump &e = expected.tables[t];
        const TableDump &a = actual.tables[t];
        EXPECT_EQ(e.rows.size(), a.rows.size()) << what << ": rows of " << e.name;
        // Bounded by both sizes: a missing row is reported by the count above, and the rows both
        // dumps have are still compared.
        for (size_t r = 0; r < e.rows.size() && r < a.rows.size(); ++r) {
            EXPECT_EQ(e.rows[r].size(), a.rows[r].size()) << what << ": columns of " << e.name;
            for (size_t c = 0; c < e.rows[r].size() && c < a.rows[r].size(); ++c) {
                EXPECT_EQ(e.rows[r][c], a.rows[r][c])
                    << what << ": table " << e.name << ", row " << r + 1 << ", column " << c + 1;
            }
        }
    }
}

} // namespace strovtest
