/*
 * Reads a dataset file through SQLite and turns its tables into plain structs. openDatasetFile
 * must come first: it opens the connection, works out the format version and records the schema
 * details, and the later readers pick their SQL and their meaning of type codes from that version.
 * Each reader runs a short-lived Query over the shared connection, loops until next() says false,
 * then asks failed() whether that was the end or an error. The remaining functions work on the
 * structs already read and issue no SQL.
 */
#include "tools/strov/dataset_file.h"

namespace strovtool {

Query::Query(sqlite3 *db, const std::string &sql)
{
    // A statement that does not compile is remembered as failed instead of being thrown, so
    // callers see it through failed() after a loop that yields no rows.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        failed_ = true;
    }
}

Query::~Query()
{
    sqlite3_finalize(statement_);
}

bool Query::next()
{
    // A failure is final: once failed_ is set no further step is tried. After a normal end,
    // however, SQLite would start the statement over on another step, so a loop must stop at the
    // first false.
    if (!statement_ || failed_)
        return false;
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        failed_ = true;
    return false;
}

std::string Query::text(int column) const
{
    // The text is fetched before its length because the fetch may convert the value, and
    // sqlite3_column_bytes then counts the converted form. Taking the length from SQLite also
    // keeps text with NULs inside whole. NULL becomes an empty string, so a caller that must tell
    // the two apart asks type() first.
    const unsigned char *value = sqlite3_column_text(statement_, column);
    return value ? std::string(reinterpret_cast<const char *>(value),
                               static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

std::string Query::bytes(int column) const
{
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as an empty string.
    const void *value = sqlite3_column_blob(statement_, column);
    int length = sqlite3_column_bytes(statement_, column);
    return value ? std::string(static_cast<const char *>(value), static_cast<size_t>(length)) : std::string();
}

DatasetFile::~DatasetFile()
{
    // SQLite refuses to close a connection that still has unfinalized statements, so every Query
    // on db must be destroyed before the DatasetFile. A null db is a harmless no-op.
    sqlite3_close(db);
}

namespace {

// sqlite3_errmsg describes the latest call on the connection, so this has to be called right after
// the failure, before another statement runs.
std::string failure(const DatasetFile &file, const char *what)
{
    return file.path + ": " + what + ": " + sqlite3_errmsg(file.db);
}

// Makes an SQL string literal by doubling each apostrophe: a'b becomes 'a''b'. Without the
// doubling the name would end the literal early.
std::string quoted(const std::string &name)
{
    std::string out = "'";
    for (char c : name) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Maps the names that SQL's typeof() returns to SQLite's storage class codes; "null" and anything
// unexpected become SQLITE_NULL.
int storageClass(const std::string &typeName)
{
    if (typeName == "blob")
        return SQLITE_BLOB;
    if (typeName == "text")
        return SQLITE_TEXT;
    if (typeName == "integer")
        return SQLITE_INTEGER;
    if (typeName == "real")
        return SQLITE_FLOAT;
    return SQLITE_NULL;
}

/* Tells the version by the shape of meta_data and its version entry. */
int detectVersion(DatasetFile &file, std::string &error)
{
    std::vector<TableColumn> columns;
    if (!tableColumns(file, "meta_data", columns, error))
        return 0;
    std::vector<std::string> names;
    for (const TableColumn &column : columns)
        names.push_back(column.name);
    const char *sql = nullptr;
    int version = 0;
    // The column names must match in number and order, so a meta_data table with one column more
    // or fewer fits no version.
    if (names == std::vector<std::string>{"table_name", "name", "value", "aux"}) {
        version = 3;
        sql = "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'version';";
    } else if (names == std::vector<std::string>{"type", "name", "value"}) {
        version = 2;
        sql = "SELECT value FROM meta_data WHERE type = 1 AND name = 'version';";
    } else if (names == std::vector<std::string>{"name", "value", "TEXT"}) {
        version = 1;
        sql = "SELECT value FROM meta_data WHERE name = 'version';";
    } else {
        error = file.path + ": meta_data has neither the version-3, version-2 nor version-1 columns";
        return 0;
    }
    Query query(file.db, sql);
    std::string value;
    bool found = false;
    // Runs to the end rather than stopping at the first row: with duplicate version entries the
    // last one read counts.
    while (query.next()) {
        value = query.text(0);
        found = true;
    }
    if (query.failed()) {
        error = failure(file, "reading meta_data");
        return 0;
    }
    // The comparison is on text, so a version-1 file must read exactly "1.0"; a value of "1" is
    // refused as unknown.
    const char *expected = version == 3 ? "3" : version == 2 ? "2" : "1.0";
    if (!found) {
        error = file.path + ": meta_data has no version entry";
        return 0;
    }
    if (value != expected) {
        error = file.path + ": unknown version \"" + value + "\"";
        return 0;
    }
    // The minor version is optional: without an entry minorVersion stays empty and the file is
    // still accepted.
    if (version == 3) {
        Query minor(file.db, "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'minor_version';");
        while (minor.next())
            file.minorVersion = minor.text(0);
    }
    return version;
}

}  // namespace

bool tableColumns(const DatasetFile &file, const std::string &table, std::vector<TableColumn> &columns,
                  std::string &error)
{
    columns.clear();
    Query query(file.db, "PRAGMA table_info(" + quoted(table) + ");");
    while (query.next()) {
        TableColumn column;
        column.name = query.text(1);
        column.declaredType = query.text(2);
        // Zero when the column is outside the primary key, otherwise its position in the key
        // counted from 1.
        column.primaryKey = static_cast<int>(query.integer(5));
        columns.push_back(column);
    }
    if (query.failed()) {
        error = failure(file, "reading the schema");
        return false;
    }
    if (columns.empty()) {
        error = file.path + ": no table " + table;
        return false;
    }
    return true;
}

bool openDatasetFile(const std::string &path, DatasetFile &file, std::string &error)
{
    file.path = path;
    if (sqlite3_open_v2(path.c_str(), &file.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a connection even when opening fails, and it carries the
        // message; it is null only when no memory could be had for it. The DatasetFile destructor
        // closes it either way.
        error = path + ": " + (file.db ? sqlite3_errmsg(file.db) : "out of memory");
        return false;
    }
    // Opening does not yet read the content, so a file that is no database usually fails at this
    // first query.
    Query tables(file.db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    while (tables.next())
        file.tables.push_back(tables.text(0));
    if (tables.failed()) {
        error = failure(file, "reading the schema");
        return false;
    }
    file.version = detectVersion(file, error);
    if (file.version == 0)
        return false;

    std::vector<TableColumn> columns;
    // A missing col_data or row_data does not stop the file from opening; the message is dropped
    // and the related fields keep their defaults.
    std::string ignored;
    if (tableColumns(file, "col_data", columns, ignored))
        for (size_t i = 6; i < columns.size(); ++i)
            file.extraColumnFields.push_back(columns[i].name);
    if (tableColumns(file, "row_data", columns, ignored)) {
        // Version 3 accepts label only at index 1, the other versions anywhere after index 0. With
        // columns id, note, label, version 2 finds the label and lists note as extra; version 3
        // lists label as extra and leaves hasLabelColumn false.
        size_t own = file.version == 3 ? 2 : 1;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name == "label" && (file.version == 3 ? i == 1 : i >= 1))
                file.hasLabelColumn = true;
            else if (i >= own)
                file.extraRowFields.push_back(columns[i].name);
        }
    }
    return true;
}

bool hasTable(const DatasetFile &file, const std::string &table)
{
    for (const std::string &name : file.tables)
        if (name == table)
            return true;
    return false;
}

bool readMetaEntries(const DatasetFile &file, std::vector<MetaEntry> &entries, std::string &error)
{
    const char *sql = file.version == 3   ? "SELECT table_name, name, value, aux FROM meta_data ORDER BY rowid;"
                      : file.version == 2 ? "SELECT type, name, value FROM meta_data ORDER BY rowid;"
                                          : "SELECT name, value FROM meta_data ORDER BY rowid;";
    Query query(file.db, sql);
    while (query.next()) {
        MetaEntry entry;
        // The index moves past the leading table or type field when the version has one, so name
        // is read from index 1 in versions 2 and 3 and from index 0 in version 1.
        int at = 0;
        if (file.version == 3)
            entry.table = query.text(at++);
        else if (file.version == 2)
            entry.type = query.integer(at++);
        entry.name = query.text(at++);
        // The storage class is asked for before text(), because a conversion may leave SQLite's
        // type answer undefined.
        entry.valueIsNull = query.type(at) == SQLITE_NULL;
        entry.value = query.text(at++);
        if (file.version == 3) {
            entry.hasAux = query.type(at) != SQLITE_NULL;
            entry.aux = query.bytes(at);
        }
        entries.push_back(entry);
    }
    if (query.failed()) {
        error = failure(file, "reading meta_data");
        return false;
    }
    return true;
}

bool readColumns(const DatasetFile &file, std::vector<ColumnInfo> &columns, std::string &error)
{
    std::string formatColumn = file.version == 1 ? "string_format" : "format";
    // The length is taken inside SQL so that the data itself is not returned here; readColumnData
    // fetches it per column. The cast makes length() count bytes, where for text it would count
    // characters.
    Query query(file.db, "SELECT id, name, type, NULL, " + formatColumn +
                             ", typeof(data), length(CAST(data AS BLOB)), typeof(string_values), string_values "
                             "FROM col_data ORDER BY id;");
    while (query.next()) {
        ColumnInfo column;
        column.id = query.integer(0);
        column.name = query.text(1);
        // A type not stored as an integer becomes -1, a code that columnKindName and
        // expectedDataBytes treat as unknown.
        column.type = query.type(2) == SQLITE_INTEGER ? query.integer(2) : -1;
        column.formatStorage = query.type(4);
        column.format = query.integer(4);
        column.dataStorage = storageClass(query.text(5));
        column.dataBytes = query.integer(6);
        column.stringsStorage = query.type(8);
        if (column.stringsStorage != SQLITE_NULL) {
            std::string table = query.bytes(8);
            size_t start = 0;
            // Only a NUL completes a string. The bytes "a", NUL, "b", NUL give two strings and
            // start ends at 4, the size; without the last NUL only "a" is kept, start stays at 2
            // of 3 and stringsEndInNul is false.
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i] == '\0') {
                    column.strings.push_back(table.substr(start, i - start));
                    start = i + 1;
                }
            column.stringsEndInNul = start == table.size();
        }
        columns.push_back(column);
    }
    if (query.failed()) {
        error = failure(file, "reading col_data");
        return false;
    }
    return true;
}

bool readColumnData(const DatasetFile &file, long long id, std::string &data, std::string &error)
{
    Query query(file.db, "SELECT data FROM col_data WHERE id = " + std::to_string(id) + ";");
    data.clear();
    // An id without a row leaves data empty and still counts as success.
    if (query.next())
        data = query.bytes(0);
    if (query.failed()) {
        error = failure(file, "reading col_data");
        return false;
    }
    return true;
}

bool summarizeLabels(const DatasetFile &file, LabelSummary &summary, std::string &error)
{
    // COUNT(NULL) is 0, so without a label column nonNull comes out as 0 from the same statement.
    // On an empty table MIN and MAX are NULL and read as 0, so count must be checked before the
    // ids mean anything.
    std::string label = file.hasLabelColumn ? "label" : "NULL";
    Query query(file.db, "SELECT COUNT(*), MIN(id), MAX(id), COUNT(" + label + ") FROM row_data;");
    if (query.next()) {
        summary.count = query.integer(0);
        summary.minimumId = query.integer(1);
        summary.maximumId = query.integer(2);
        summary.nonNull = query.integer(3);
    }
    if (query.failed()) {
        error = failure(file, "reading row_data");
        return false;
    }
    return true;
}

bool readLabels(const DatasetFile &file, long long limit, std::vector<std::string> &labels, std::string &error)
{
    labels.clear();
    // Success with an empty list: callers cannot assume one label per row.
    if (!file.hasLabelColumn)
        return true;
    Query query(file.db, "SELECT label FROM row_data ORDER BY id LIMIT " + std::to_string(limit) + ";");
    while (query.next())
        labels.push_back(query.text(0));
    if (query.failed()) {
        error = failure(file, "reading row_data");
        return false;
    }
    return true;
}

long long datasetRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns,
                          const LabelSummary &labels)
{
    // Every column of a fixed width per row tells the row count; the count
    // most of them tell wins, so that one damaged column or a damaged
    // row_data is named as the odd one out. A tie goes to the labels.
    std::vector<std::pair<long long, size_t>> votes;
    for (const ColumnInfo &column : columns) {
        if (column.dataStorage != SQLITE_BLOB)
            continue;
        long long width = 0;
        // Bytes per row for the type codes of each version. Width 0 keeps a column from voting:
        // bit-packed kinds round up to whole bytes, so one length fits several row counts.
        if (file.version == 1)
            width = column.type == 0 ? 1 : (column.type == 2 || column.type == 4) ? 4 : column.type == 3 ? 8 : 0;
        else
            width = (column.type == 2 || column.type == 4 || column.type == 5) ? 4 : column.type == 3 ? 8 : 0;
        if (width == 0 || column.dataBytes % width != 0)
            continue;
        long long rows = column.dataBytes / width;
        size_t k = 0;
        while (k < votes.size() && votes[k].first != rows)
            ++k;
        if (k == votes.size())
            votes.push_back({rows, 0});
        ++votes[k].second;
    }
    size_t labelVotes = 0;
    long long best = labels.count;
    size_t bestVotes = 0;
    for (const auto &vote : votes)
        if (vote.first == labels.count)
            labelVotes = vote.second;
    // The labels start with the votes of the columns that agree with them, and only a strictly
    // larger tally replaces them. With 100 labels and columns telling 100, 90 and 90, the result
    // is 90; with 100 and 90 it stays 100.
    bestVotes = labelVotes;
    for (const auto &vote : votes)
        if (vote.second > bestVotes) {
            best = vote.first;
            bestVotes = vote.second;
        }
    return best;
}

long long expectedDataBytes(int version, long long type, long long rows)
{
    if (version == 1) {
        switch (type) {
        case 0: return rows;
        case 2: case 4: return 4 * rows;
        case 3: return 8 * rows;
        // Four cells share a byte, rounded up: 5 rows need (5 + 3) / 4 = 2 bytes.
        case 5: return (rows + 3) / 4;
        default: return -1;
        }
    }
    switch (type) {
    // Eight cells share a byte, rounded up: 9 rows need (9 + 7) / 8 = 2 bytes.
    case 1: return (rows + 7) / 8;
    case 2: case 4: case 5: return 4 * rows;
    case 3: return 8 * rows;
    case 21: return (rows + 3) / 4;
    default: return -1;
    }
}

// The same code differs by version: 4 is a string in version 1 but a float later, and 5 is str4 in
// version 1 but a string later. The version must therefore travel with the code.
const char *columnKindName(int version, long long type)
{
    if (version == 1) {
        switch (type) {
        case 0: return "boolean";
        case 1: return "packed-boolean";
        case 2: return "int32";
        case 3: return "double";
        case 4: return "string";
        case 5: return "str4";
        }
        return "";
    }
    switch (type) {
    case 1: return "boolean";
    case 2: return "int32";
    case 3: return "double";
    case 4: return "float";
    case 5: return "string";
    case 21: return "str4";
    }
    return "";
}

// The result points into entries and is valid only while that vector is neither changed nor
// destroyed.
const MetaEntry *findEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries, const char *table,
                           const char *name)
{
    const MetaEntry *found = nullptr;
    for (const MetaEntry &entry : entries) {
        if (entry.name != name)
            continue;
        if (file.version == 3 && entry.table != table)
            continue;
        if (file.version == 2 && entry.type != 1)
            continue;
        found = &entry;
    }
    return found;
}

std::string labelHeader(const DatasetFile &file, const std::vector<MetaEntry> &entries)
{
    // Only the entry name depends on the version here; the table argument matters to findEntry for
    // version 3 alone.
    const MetaEntry *entry = findEntry(file, entries, "STROV", file.version == 3 ? "row_label_header" : "Row Label Header");
    return entry ? entry->value : std::string();
}

}  // namespace strovtool
