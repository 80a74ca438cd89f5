/* Version-1 files through libstrov1, where it is built. */
#include "writers.h"

#ifdef STROV1_LIBRARY
#include "hostkit/strov1_exports.h"
#include "writer_support.h"

namespace readertest {

bool haveVersion(int)
{
    return true;
}

// Writes the shared test data through the library in a set order: the dataset and its metadata
// first, then the names of the column properties, the columns that give values for them, and the
// row labels last.
void writeV1(const std::string &path)
{
    // Static, so the library is loaded at the first call only and its functions are kept for later
    // ones.
    static const hostkit::Strov1Exports a = loadExports(STROV1_LIBRARY, hostkit::resolveStrov1);
    const Data &d = data();
    Dataset *ds = a.startDataset(path.c_str(), "reader v1", rows);
    need(ds != nullptr, "v1 startDataset");
    const char *metaNames[] = {"source"}, *metaValues[] = {"reader test"};
    need(a.setDatasetMetaData(ds, metaNames, metaValues, 1) == 1, "v1 setDatasetMetaData");
    const char *propertyNames[] = {"origin"};
    need(a.setColumnMetaNames(ds, propertyNames, 1) == 1, "v1 setColumnMetaNames");
    // One value for each property name declared above, here just "origin". Columns that are passed
    // nullptr instead have no value for it.
    const char *property[] = {"p0"};
    // Bytes other than 0 and 1 are true: the reader gives 1.
    std::vector<unsigned char> bytes = d.flags;
    bytes[0] = 7;
    need(a.addBoolColumn(ds, "flags", bytes.data(), property) == 1, "v1 addBoolColumn");
    std::vector<unsigned char> bits = packBits(d.flags);
    // Nine rows need nine bits, which lie in the low half of the first word. The high half and the
    // second word are filled with set bits that belong to no row, so a reader that looks past the
    // row count is caught. With bits of 0x05 and 0x01 the first word is 0xffff0105.
    std::vector<uint32_t> words = {static_cast<uint32_t>(bits[0] | (bits[1] << 8)) | 0xffff0000u, 0xdeadbeefu};
    need(a.addPackedBoolColumn(ds, "packed", words.data(), 2, nullptr) == 1, "v1 addPackedBoolColumn");
    need(a.addIntColumn(ds, "count", d.ints.data(), property) == 1, "v1 addIntColumn");
    need(a.addDoubleColumn(ds, "weight", d.doubles.data(), nullptr) == 1, "v1 addDoubleColumn");
    std::vector<const char *> strings = pointers(d.strings), strings4 = pointers(d.str4Strings);
    // 3 is the number of strings and 0 the format; for "grade" below they are 4 and 2. The SQL
    // branch stores the same two formats in string_format.
    need(a.addStrColumn(ds, "colour", d.codes.data(), strings.data(), 3, 0, nullptr) == 1, "v1 addStrColumn");
    std::vector<unsigned char> codes4 = packStr4(d.str4);
    need(a.addStr4Column(ds, "grade", codes4.data(), strings4.data(), 4, 2, nullptr) == 1, "v1 addStr4Column");
    std::vector<const char *> labels = pointers(d.labels);
    need(a.addRowLabels(ds, "key", labels.data()) == 1, "v1 addRowLabels");
    a.endDataset(ds);
}

} // namespace readertest

#else
/* Where no version-1 library is built (32-bit hosts), the same file is
   written with the format's own statements, so that the reader is tested on
   version 1 there too. */
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

#include "writer_support.h"

namespace readertest {

namespace {

// Runs one or more statements and throws at the first that fails. SQLite allocates the message, so
// it is copied into a std::string and freed before the throw.
void run(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(std::string("v1 by SQL: ") + message);
    }
}

// Adds one row to col_data. The id is not given but assigned by SQLite, so the order of the calls
// is the order of the columns. Parameters that are not bound stay NULL, which is how a column
// without format, strings or origin is stored.
void insertColumn(sqlite3 *db, const char *name, int type, bool hasFormat, int format, const std::string *strings,
                  bool stringsAsText, const std::string &data, const char *origin)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO col_data (name, type, string_format, string_values, data, origin) "
                       "VALUES (?, ?, ?, ?, ?, ?);",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, type);
    if (hasFormat) sqlite3_bind_int(stmt, 3, format);
    // The same bytes go in as text or as a blob, and SQLite keeps the two types apart even in a
    // TEXT column. The explicit size carries the NULs between the strings in both cases.
    if (strings && stringsAsText)
        sqlite3_bind_text(stmt, 4, strings->data(), static_cast<int>(strings->size()), SQLITE_TRANSIENT);
    else if (strings)
        sqlite3_bind_blob(stmt, 4, strings->data(), static_cast<int>(strings->size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    if (origin) sqlite3_bind_text(stmt, 6, origin, -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    // Finalized before the result is checked, because sqlite3_close refuses to close a connection
    // that still has an open statement.
    sqlite3_finalize(stmt);
    need(rc == SQLITE_DONE, std::string("v1 by SQL: column ") + name);
}

// Ends each text with a NUL, the last one too: "a", "" and "bc" become the 6 bytes "a\0\0bc\0".
std::string stringList(const std::vector<std::string> &texts)
{
    std::string out;
    for (const std::string &text : texts) out += text + '\0';
    return out;
}

// Copies the values as they lie in memory, in the byte order of the host, so T must be a plain
// type: 9 doubles give 72 bytes.
template <typename T>
std::string bytesOf(const std::vector<T> &values)
{
    return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}

} // namespace

bool haveVersion(int)
{
    return true;
}

// Builds the file in one transaction, from the BEGIN of the first statements to the END after the
// labels. The tables and the origin column have to exist before insertColumn names them.
void writeV1(const std::string &path)
{
    const Data &d = data();
    // CREATE TABLE would fail on tables left by an earlier file at the same path.
    std::remove(path.c_str());
    sqlite3 *db = nullptr;
    need(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "v1 by SQL: open");
    try {
        // The encoding has to be set before the first table is created, as it is fixed from then
        // on. The recursive query numbers the rows 1 to 9, its LIMIT being what ends the
        // recursion.
        run(db, "PRAGMA encoding=\"UTF-8\"; BEGIN;"
                "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, string_format INT, "
                "string_values TEXT, data BLOB );"
                "CREATE TABLE row_data ( id INT PRIMARY KEY );"
                "CREATE TABLE meta_data ( name  TEXT, value, TEXT);"
                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r LIMIT 9) INSERT INTO row_data SELECT i "
                "FROM r;"
                "INSERT INTO meta_data (name, value) VALUES ('name', 'reader v1'), ('provider', 'Wendrake'), "
                "('version', '1.0');"
                "INSERT INTO meta_data (name, value) VALUES ('source', 'reader test');"
                "ALTER TABLE col_data ADD COLUMN 'origin' TEXT;");
        std::vector<unsigned char> bytes = d.flags;
        bytes[0] = 7;
        insertColumn(db, "flags", 0, false, 0, nullptr, false, bytesOf(bytes), "p0");
        std::vector<unsigned char> bits = packBits(d.flags);
        std::vector<uint32_t> words = {static_cast<uint32_t>(bits[0] | (bits[1] << 8)) | 0xffff0000u, 0xdeadbeefu};
        insertColumn(db, "packed", 1, false, 0, nullptr, false, bytesOf(words), nullptr);
        insertColumn(db, "count", 2, false, 0, nullptr, false, bytesOf(d.ints), "p0");
        insertColumn(db, "weight", 3, false, 0, nullptr, false, bytesOf(d.doubles), nullptr);
        std::string strings = stringList(d.strings), strings4 = stringList(d.str4Strings);
        insertColumn(db, "colour", 4, true, 0, &strings, false, bytesOf(d.codes), nullptr);
        // This table is stored as text and that of "colour" as a blob, so a reader of the file
        // meets both types.
        insertColumn(db, "grade", 5, true, 2, &strings4, true, bytesOf(packStr4(d.str4)), nullptr);
        run(db, "ALTER TABLE row_data ADD COLUMN label TEXT;"
                "INSERT INTO meta_data (name, value) VALUES ('Row Label Header', 'key');");
        for (size_t i = 0; i < d.labels.size(); ++i) {
            // Label i belongs to row id i + 1. %Q adds the quotes and doubles any inside the
            // label, so it's is written as 'it''s'.
            char *sql = sqlite3_mprintf("UPDATE row_data SET label = %Q WHERE id = %d;", d.labels[i].c_str(),
                                        static_cast<int>(i + 1));
            // Copied so that SQLite's buffer can be freed before run, which may throw.
            std::string text = sql;
            sqlite3_free(sql);
            run(db, text.c_str());
        }
        run(db, "END;");
    } catch (...) {
        // Closing before the END rolls the open transaction back, so a failure leaves no
        // half-written tables. The bare throw passes the same exception on.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

} // namespace readertest

#endif

namespace readertest {

void writeVersion(int version, const std::string &path)
{
    if (version == 3)
        writeV3(path);
    else if (version == 2)
        writeV2(path);
    else
        writeV1(path);
}

} // namespace readertest
