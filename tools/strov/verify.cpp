/*
 * Checks a dataset file against what its format version requires and prints the result. runVerify
 * opens the file and passes one Findings through the checks, which add to it and carry on, so that
 * one run reports as much as it can. The schema comes first, because the queries on columns,
 * labels and digests need its tables and columns; the row count derived from columns and labels
 * then serves both of their checks. Problems decide the exit status, while things not checked are
 * just listed.
 */
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/strov/commands.h"
#include "tools/strov/dataset_file.h"

namespace strovtool {

namespace {

// A problem makes the command return 1; an unchecked item is printed and leaves the result as it
// is.
struct Findings {
    std::vector<std::string> problems;
    std::vector<std::string> unchecked;
    void problem(const std::string &text) { problems.push_back(text); }
    void notChecked(const std::string &text) { unchecked.push_back(text); }
};

// The declared type is compared as exact text, so INT and INTEGER differ. Of primaryKey it matters
// only whether it is zero.
struct ExpectedColumn {
    const char *name;
    const char *declaredType;
    int primaryKey;
};

// The columns are compared by position, so their order counts. An empty list asks only that the
// table exists. With moreAllowed, further columns may follow the listed ones.
struct ExpectedTable {
    const char *name;
    std::vector<ExpectedColumn> columns;
    bool moreAllowed;  // aux fields, properties, labels
};

// Versions 3 and 2 have their own lists; any other number gets the list of version 1.
std::vector<ExpectedTable> expectedSchema(int version)
{
    if (version == 3)
        return {{"col_data",
                 {{"id", "INTEGER", 1}, {"name", "TEXT", 0}, {"type", "INT", 0}, {"format", "INT", 0},
                  {"string_values", "BLOB", 0}, {"data", "BLOB", 0}},
                 true},
                {"row_data", {{"id", "INTEGER", 1}, {"label", "TEXT", 0}}, true},
                {"meta_data", {{"table_name", "TEXT", 0}, {"name", "TEXT", 0}, {"value", "TEXT", 0}, {"aux", "BLOB", 0}}, false}};
    if (version == 2)
        return {{"col_data",
                 {{"id", "INTEGER", 1}, {"name", "TEXT", 0}, {"type", "INT", 0}, {"format", "INT", 0},
                  {"string_values", "BLOB", 0}, {"data", "BLOB", 0}},
                 true},
                {"row_data", {{"id", "INTEGER", 1}}, true},
                {"meta_data", {{"type", "INT", 0}, {"name", "TEXT", 0}, {"value", "TEXT", 0}}, false},
                {"sqlite_sequence", {}, true}};
    // Here meta_data has a third column whose name is TEXT, and neither it nor value has a
    // declared type.
    return {{"col_data",
             {{"id", "INTEGER", 1}, {"name", "TEXT", 0}, {"type", "INT", 0}, {"string_format", "INT", 0},
              {"string_values", "TEXT", 0}, {"data", "BLOB", 0}},
             true},
            {"row_data", {{"id", "INT", 1}}, true},
            {"meta_data", {{"name", "TEXT", 0}, {"value", "", 0}, {"TEXT", "", 0}}, false},
            {"sqlite_sequence", {}, true}};
}

/* True when every table the version needs is there with its columns. */
bool checkSchema(const DatasetFile &file, Findings &findings)
{
    bool whole = true;
    std::vector<ExpectedTable> tables = expectedSchema(file.version);
    for (const ExpectedTable &table : tables) {
        // A missing or unreadable table does not end the loop, so that the remaining tables are
        // reported in the same run.
        if (!hasTable(file, table.name)) {
            findings.problem(std::string("missing table ") + table.name);
            whole = false;
            continue;
        }
        if (table.columns.empty())
            continue;
        std::vector<TableColumn> columns;
        std::string error;
        if (!tableColumns(file, table.name, columns, error)) {
            findings.problem(error);
            whole = false;
            continue;
        }
        // The size is compared first because the loop below indexes columns by the expected
        // position; a table with too few columns never reaches it.
        bool same = columns.size() >= table.columns.size() && (table.moreAllowed || columns.size() == table.columns.size());
        for (size_t i = 0; same && i < table.columns.size(); ++i)
            same = columns[i].name == table.columns[i].name && columns[i].declaredType == table.columns[i].declaredType &&
                   (columns[i].primaryKey != 0) == (table.columns[i].primaryKey != 0);
        if (!same) {
            std::string have;
            for (const TableColumn &column : columns)
                have += (have.empty() ? "" : ", ") + column.name + (column.declaredType.empty() ? "" : " " + column.declaredType);
            findings.problem(std::string("table ") + table.name + " has the columns (" + have +
                             "), not those of version " + std::to_string(file.version));
            whole = false;
        }
    }
    // An unexpected table is a problem but leaves whole as it is: the tables the later checks read
    // are still there, so those checks can run.
    for (const std::string &name : file.tables) {
        bool known = false;
        for (const ExpectedTable &table : tables)
            known = known || name == table.name;
        if (!known)
            findings.problem("unexpected table " + name);
    }
    return whole;
}

void checkStandardEntries(const DatasetFile &file, const std::vector<MetaEntry> &entries, Findings &findings)
{
    // The first three entries are looked for in every version, the other two in version 3 alone.
    std::vector<const char *> names = {"name", "provider", "version"};
    if (file.version == 3) {
        names.push_back("minor_version");
        names.push_back("create_time");
    }
    for (const char *name : names)
        if (!findEntry(file, entries, "STROV", name))
            findings.problem(std::string("metadata: no \"") + name + "\" entry");
    // An empty minor version is passed over here; an absent entry is reported by the loop above.
    if (file.version == 3 && !file.minorVersion.empty() && file.minorVersion != "2")
        findings.problem("metadata: minor_version is \"" + file.minorVersion + "\", this tool knows 2");
}

// SQLite has five storage classes, so what is left for the default is the BLOB.
const char *storageName(int storage)
{
    switch (storage) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "TEXT";
    default: return "a BLOB";
    }
}

// The tests run from the cheap to the costly, and each return stands where the later ones would
// have nothing sound to work on. Above all, the size of the data must be settled before the loop
// over the codes, which reads at offsets computed from rows.
void checkColumn(const DatasetFile &file, const ColumnInfo &column, size_t index, long long rows, Findings &findings)
{
    const int version = file.version;
    std::string kind = columnKindName(version, column.type);
    std::string who = "column " + std::to_string(column.id) + " \"" + column.name + "\"" +
                      (kind.empty() ? "" : " (" + kind + ")");
    // index counts from 0 and ids from 1, so the third column must have id 3. A wrong id does not
    // stop the other tests, since the data is read by the id found.
    if (column.id != static_cast<long long>(index) + 1)
        findings.problem(who + ": id " + std::to_string(column.id) + " where " + std::to_string(index + 1) +
                         " was expected");
    if (kind.empty()) {
        findings.problem(who + ": unknown type " + std::to_string(column.type));
        return;
    }
    if (column.dataStorage != SQLITE_BLOB) {
        findings.problem(who + ": data is " + storageName(column.dataStorage) + ", not a BLOB");
        return;
    }
    // The type numbers depend on the version. A string column holds a 32-bit code for each row, a
    // Str4 column a 2-bit code, four rows to the byte; both point into the column's string table.
    const bool isString = version == 1 ? column.type == 4 : column.type == 5;
    const bool isStr4 = version == 1 ? column.type == 5 : column.type == 21;
    long long expected = expectedDataBytes(version, column.type, rows);
    // For this type the row count does not fix the size, so only a multiple of 4 is asked for: 12
    // bytes pass and are listed as not checked, 13 are a problem. It has no string table, so its
    // data is not read further on.
    if (version == 1 && column.type == 1) {
        if (column.dataBytes % 4 != 0)
            findings.problem(who + ": data is " + std::to_string(column.dataBytes) + " bytes, not whole 32-bit words");
        else
            findings.notChecked(who + ": the number of packed words is the writer's choice");
    } else if (column.dataBytes != expected) {
        findings.problem(who + ": data is " + std::to_string(column.dataBytes) + " bytes, " + std::to_string(expected) +
                         " expected for " + std::to_string(rows) + " rows");
        return;
    }

    // Where each format keeps a string table, and as what.
    int tableStorage = SQLITE_NULL;
    // A string column needs a BLOB in every version. A Str4 column needs TEXT before version 3 and
    // a BLOB in version 3, or NULL there when its format is 3. Other types must have NULL.
    if (isString)
        tableStorage = SQLITE_BLOB;
    else if (isStr4)
        tableStorage = version == 3 ? (column.format == 3 ? SQLITE_NULL : SQLITE_BLOB) : SQLITE_TEXT;
    if (column.stringsStorage != tableStorage) {
        findings.problem(who + ": string_values is " + storageName(column.stringsStorage) + ", " +
                         storageName(tableStorage) + " expected");
        return;
    }
    // The two sides are equal in just the wrong cases: a string or Str4 column whose string_format
    // is NULL, or another column where it is not NULL.
    if (version == 1 && (column.formatStorage == SQLITE_NULL) == (isString || isStr4))
        findings.problem(who + ": string_format is " + storageName(column.formatStorage) + (isString || isStr4 ? ", an integer expected" : ", NULL expected"));
    // Without a table there is no range to hold codes against, so the column ends here.
    if (tableStorage == SQLITE_NULL) {
        if (isStr4)
            findings.notChecked(who + ": codes of a Str4 column without a string table");
        return;
    }
    if (!column.stringsEndInNul)
        findings.problem(who + ": the string table does not end with a NUL byte");
    // Two bits can express the codes 0 to 3, so a fifth string could never be referred to.
    if (isStr4 && column.strings.size() > 4)
        findings.problem(who + ": " + std::to_string(column.strings.size()) + " strings, at most 4 allowed");

    std::string data, error;
    if (!readColumnData(file, column.id, data, error)) {
        findings.problem(error);
        return;
    }
    const long long count = static_cast<long long>(column.strings.size());
    // The codes outside the table are counted, but only the first is kept, so a damaged column
    // gives one line and not one for each row.
    long long outside = 0;
    long long firstRow = -1;
    int32_t firstCode = 0;
    for (long long row = 0; row < rows; ++row) {
        // A string code is copied with memcpy, since the buffer promises no alignment for an
        // int32_t. A Str4 code is taken from the low bits upwards: row 6 is in byte 1 (6 >> 2),
        // shifted by 4 (2 * (6 & 3)), so a byte of 0x30 gives code 3. With a table of three
        // strings that code is outside.
        int32_t code;
        if (isString)
            std::memcpy(&code, data.data() + 4 * row, 4);
        else
            code = (static_cast<unsigned char>(data[static_cast<size_t>(row >> 2)]) >> (2 * (row & 3))) & 3;
        if (code < 0 || code >= count) {
            if (outside++ == 0) {
                firstRow = row;
                firstCode = code;
            }
        }
    }
    // The row is printed counting from 1, like the ids, while the code is printed as stored.
    if (outside)
        findings.problem(who + ": " + std::to_string(outside) + " code" + (outside == 1 ? "" : "s") +
                         " outside its table of " + std::to_string(count) + " strings (first: row " +
                         std::to_string(firstRow + 1) + ", code " + std::to_string(firstCode) + ")");
}

// Upper-case digits are refused because checkDigest compares texts and md5OfColumn writes lower
// case.
bool isDigestText(const std::string &text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Lets unique_ptr free the context on every way out of md5OfColumn.
struct DigestFreer {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

/* MD5 of the first column of every row of the query, concatenated. */
bool md5OfColumn(const DatasetFile &file, const std::string &sql, std::string &digestText, std::string &error)
{
    std::unique_ptr<EVP_MD_CTX, DigestFreer> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        error = "MD5 is not available";
        return false;
    }
    // Nothing is put between the rows, so "ab" and "c" are digested as "abc". The order in which
    // the query returns its rows therefore decides the result, and the caller's query must fix it.
    Query query(file.db, sql);
    while (query.next()) {
        const void *bytes = sqlite3_column_blob(query.statement(), 0);
        int length = sqlite3_column_bytes(query.statement(), 0);
        // A NULL or empty value adds no bytes to the digest.
        if (bytes && length > 0)
            EVP_DigestUpdate(context.get(), bytes, static_cast<size_t>(length));
    }
    // next also ends the loop when the query fails; without this test the digest of only some rows
    // would be returned as the whole.
    if (query.failed()) {
        error = file.path + ": " + sqlite3_errmsg(file.db);
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    digestText.clear();
    // Two digits and the NUL; the 16 bytes of an MD5 become 32 digits.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        digestText += pair;
    }
    return true;
}

// Compares a stored digest with one computed from the query's rows. An absent or malformed entry
// is reported first and ends the check, so the table is read only when there is a value to compare
// with.
void checkDigest(const DatasetFile &file, const std::vector<MetaEntry> &entries, const char *table, const char *name,
                 const char *what, const std::string &sql, Findings &findings)
{
    const MetaEntry *entry = findEntry(file, entries, table, name);
    // In version 3 both digests have the same entry name and differ by table, so the table is put
    // in front to tell the messages apart.
    std::string label = file.version == 3 ? std::string(table) + " " + name : std::string(name);
    if (!entry) {
        findings.problem("metadata: no " + label + " entry (the " + what + " digest)");
        return;
    }
    if (!isDigestText(entry->value)) {
        findings.problem("metadata: " + label + " is \"" + entry->value + "\", not 32 lower-case hexadecimal digits");
        return;
    }
    std::string computed, error;
    if (!md5OfColumn(file, sql, computed, error)) {
        findings.problem(error);
        return;
    }
    if (computed != entry->value)
        findings.problem("metadata: " + label + " is " + entry->value + " but the " + what + " give " + computed +
                         " (as expected also when the file was reopened and appended to: the chained digest "
                         "cannot be recomputed)");
}

// Compares row_data with the row count the caller derived, then the metadata that describes the
// labels. Problems with the count or with missing labels do not stop the later tests.
void checkLabels(const DatasetFile &file, const std::vector<MetaEntry> &entries, long long rows, Findings &findings)
{
    LabelSummary summary;
    std::string error;
    if (!summarizeLabels(file, summary, error)) {
        findings.problem(error);
        return;
    }
    // Without the column there are no labels to count or measure, so the header and width entries
    // are not asked for either.
    if (!file.hasLabelColumn) {
        findings.problem(rows ? "row_data has no label column: the " + std::to_string(rows) + " rows have no labels"
                              : "row_data has no label column");
        return;
    }
    // With an INTEGER primary key the ids are distinct whole numbers, so 5 rows with lowest id 1
    // and highest 5 leave no room for a gap. The ids are looked at only when the count agrees,
    // since a wrong count would usually upset them too.
    if (summary.count != rows)
        findings.problem("row_data holds " + std::to_string(summary.count) + " rows, the columns hold " +
                         std::to_string(rows));
    else if (rows > 0 && (summary.minimumId != 1 || summary.maximumId != rows))
        findings.problem("row_data ids run from " + std::to_string(summary.minimumId) + " to " +
                         std::to_string(summary.maximumId) + ", not 1 to " + std::to_string(rows));
    if (summary.nonNull != summary.count)
        findings.problem(std::to_string(summary.count - summary.nonNull) + " rows of row_data have no label");
    if (!findEntry(file, entries, "STROV", file.version == 3 ? "row_label_header" : "Row Label Header"))
        findings.problem("metadata: no row label header entry");
    if (file.version != 3)
        return;
    // The entries are counted before one is used. None is a problem; with several it is not clear
    // which one holds, so they are listed as not checked. Past this block there is exactly one,
    // which the use of width below relies on.
    int widths = 0;
    for (const MetaEntry &entry : entries)
        widths += entry.table == "STROV" && entry.name == "row_label_max_char_width";
    if (widths != 1) {
        if (widths == 0)
            findings.problem("metadata: no row_label_max_char_width entry");
        else
            findings.notChecked("row_label_max_char_width: " + std::to_string(widths) + " entries");
        return;
    }
    const MetaEntry *width = findEntry(file, entries, "STROV", "row_label_max_char_width");
    // The cast makes length count bytes instead of characters: a label "é" in UTF-8 counts 2.
    // COALESCE turns the NULL of an empty table into 0.
    Query query(file.db, "SELECT COALESCE(MAX(length(CAST(label AS BLOB))), 0) FROM row_data;");
    // If the query gives no row, "?" stands in for the number; it equals no decimal width, so the
    // entry is then reported.
    std::string longest = query.next() ? std::to_string(query.integer(0)) : "?";
    // Both value and aux are compared as text with the plain decimal number, so "07" does not
    // match 7.
    if (width->value != longest || !width->hasAux || width->aux != longest)
        findings.problem("metadata: row_label_max_char_width is \"" + width->value + "\" (aux \"" + width->aux +
                         "\"), the longest label has " + longest + " bytes");
}

}  // namespace

// Returns 0 when no problem was found and 1 otherwise, also when the file cannot be opened; in
// that case the reason is the one problem printed.
int runVerify(const std::string &path)
{
    DatasetFile file;
    std::string error;
    Findings findings;
    if (!openDatasetFile(path, file, error)) {
        std::printf("problem: %s\n1 problem\n", error.c_str());
        return 1;
    }
    bool schemaWhole = checkSchema(file, findings);
    // Metadata is examined even when the schema is incomplete. If reading it fails, the entries
    // that are missing as a result are reported as well.
    std::vector<MetaEntry> entries;
    if (!readMetaEntries(file, entries, error))
        findings.problem(error);
    checkStandardEntries(file, entries, findings);

    std::vector<ColumnInfo> columns;
    LabelSummary labels;
    // Stays 0, with columns empty, when the schema is incomplete or the columns cannot be read;
    // the summary line below then shows those zeros.
    long long rows = 0;
    if (schemaWhole) {
        if (!readColumns(file, columns, error) || !summarizeLabels(file, labels, error)) {
            findings.problem(error);
        } else {
            // One row count is settled here and given to both the column and the label checks, so
            // that they are measured against the same number.
            rows = datasetRowCount(file, columns, labels);
            for (size_t i = 0; i < columns.size(); ++i)
                checkColumn(file, columns[i], i, rows, findings);
            checkLabels(file, entries, rows, findings);
            if (file.version == 1) {
                findings.notChecked("digests: version 1 stores none");
            } else {
                const char *columnDigest = file.version == 3 ? "field_MD5" : "ColNameMD5";
                const char *labelDigest = file.version == 3 ? "field_MD5" : "RowLabelMD5";
                // The order by id makes the digest repeatable, and the cast hands over the stored
                // bytes of each name unchanged.
                checkDigest(file, entries, "col_data", columnDigest, "column names",
                            "SELECT CAST(name AS BLOB) FROM col_data ORDER BY id;", findings);
                // When there is no label column, naming it would make the query fail; the
                // replacement returns no rows, so the stored digest is compared with the MD5 of no
                // bytes.
                checkDigest(file, entries, "row_data", labelDigest, "row labels",
                            file.hasLabelColumn ? "SELECT CAST(label AS BLOB) FROM row_data ORDER BY id;"
                                                : "SELECT NULL WHERE 0;",
                            findings);
            }
        }
    } else {
        findings.notChecked("columns, row labels and digests: the schema is incomplete");
    }
    // Runs whatever the schema looked like, as it tests the database itself. SQLite answers with
    // the single row "ok", or with a row for each fault it finds.
    Query integrity(file.db, "PRAGMA quick_check;");
    while (integrity.next()) {
        std::string line = integrity.text(0);
        if (line != "ok")
            findings.problem("SQLite: " + line);
    }
    // A check that breaks off has not shown the file to be whole, so the failure counts as a
    // problem of its own.
    if (integrity.failed())
        findings.problem(std::string("SQLite: ") + sqlite3_errmsg(file.db));

    std::printf("%s: version %d dataset, %lld rows, %zu columns\n", path.c_str(), file.version, rows, columns.size());
    for (const std::string &text : findings.unchecked)
        std::printf("not checked: %s\n", text.c_str());
    for (const std::string &text : findings.problems)
        std::printf("problem: %s\n", text.c_str());
    // Only problems are looked at here: a file with items not checked still ends in "ok" and 0.
    if (findings.problems.empty()) {
        std::printf("ok\n");
        return 0;
    }
    std::printf("%zu problem%s\n", findings.problems.size(), findings.problems.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace strovtool
