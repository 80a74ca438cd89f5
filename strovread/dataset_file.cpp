#include "strovread/dataset_file.h"

#include <algorithm>
#include <new>

namespace strovread {

namespace {

int storageClass(const std::string &typeName)
{
    if (typeName == "blob") return SQLITE_BLOB;
    if (typeName == "text") return SQLITE_TEXT;
    if (typeName == "integer") return SQLITE_INTEGER;
    if (typeName == "real") return SQLITE_FLOAT;
    return SQLITE_NULL;
}

} // namespace

std::string quotedIdentifier(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

bool tableColumns(const DatasetFile &file, const std::string &table, std::vector<TableColumn> &columns,
                  std::string &error)
{
    columns.clear();
    Query query(file, "SELECT name, type, pk FROM pragma_table_info(?1);");
    if (query.ok()) sqlite3_bind_text(query.statement(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (query.next()) {
        TableColumn column;
        column.name = query.text(0);
        column.declaredType = query.text(1);
        column.primaryKey = static_cast<int>(query.integer(2));
        columns.push_back(column);
    }
    if (query.failed()) {
        error = failure(file, "reading the schema", query);
        return false;
    }
    if (columns.empty()) {
        error = file.path + ": no table " + table;
        return false;
    }
    return true;
}

std::string metaDataOrder(const DatasetFile &file, std::string &error)
{
    std::vector<TableColumn> columns;
    if (!tableColumns(file, "meta_data", columns, error)) return "";
    for (const char *key : {"rowid", "oid", "_rowid_"}) {
        bool hidden = false;
        for (const TableColumn &column : columns) hidden = hidden || sqlite3_stricmp(column.name.c_str(), key) == 0;
        if (!hidden) return key;
    }
    error = file.path + ": meta_data has no name left for its rowid";
    return "";
}

bool readMetaEntries(const DatasetFile &file, std::vector<MetaEntry> &entries, std::string &error)
{
    // The entries' order is their rowid's; a version-3 aux field on meta_data
    // may be named rowid, and would hide it under that name.
    const std::string order = metaDataOrder(file, error);
    if (order.empty()) return false;
    const char *columns = file.version == 3   ? "table_name, name, value, aux"
                          : file.version == 2 ? "type, name, value"
                                              : "name, value, \"TEXT\"";
    const int count = metaFieldCount(file.version);
    Query query(file, std::string("SELECT ") + columns + " FROM meta_data ORDER BY " + order + ";");
    while (query.next()) {
        MetaEntry entry;
        for (int i = 0; i < count; ++i) {
            Field field;
            field.storage = query.type(i);
            field.bytes = field.storage == SQLITE_BLOB ? query.bytes(i) : query.text(i);
            entry.fields.push_back(field);
        }
        int at = 0;
        if (file.version == 3) {
            entry.table = query.text(at++);
        } else if (file.version == 2) {
            entry.typeIsInteger = query.type(at) == SQLITE_INTEGER;
            entry.type = query.integer(at++);
        }
        entry.name = query.text(at++);
        entry.valueIsNull = query.type(at) == SQLITE_NULL;
        entry.value = query.text(at++);
        if (file.version == 3) {
            entry.hasAux = query.type(at) != SQLITE_NULL;
            entry.aux = query.bytes(at);
        }
        entries.push_back(entry);
    }
    if (query.failed()) {
        error = failure(file, "reading meta_data", query);
        return false;
    }
    return true;
}

bool readColumns(const DatasetFile &file, std::vector<ColumnInfo> &columns, std::string &error)
{
    columns.clear();
    // The records take their room at once: grown by doubling, a wide file's
    // would cost up to three times as much at the moment of a move. The
    // count is only a hint (when it cannot be had, the records grow as they
    // come); the rows read are what the columns are.
    {
        Query count(file, "SELECT COUNT(*) FROM col_data;");
        if (count.next()) {
            long long n = count.integer(0);
            if (n > 0 && static_cast<unsigned long long>(n) <= columns.max_size())
                columns.reserve(static_cast<size_t>(n));
        }
    }
    std::string formatColumn = file.version == 1 ? "string_format" : "format";
    // id is the rowid (the schema rule sees to it), which sqlite3_blob_open
    // takes: "rowid" itself may name an aux field or property.
    Query query(file, "SELECT id, name, type, " + formatColumn +
                          ", typeof(data), "
                          // length() of the column itself reads no blob content;
                          // a text is counted in bytes, not characters.
                          "CASE typeof(data) WHEN 'blob' THEN length(data) ELSE length(CAST(data AS BLOB)) END, "
                          "typeof(string_values) "
                          "FROM col_data ORDER BY id;");
    while (query.next()) {
        ColumnInfo column;
        column.id = query.integer(0);
        column.name = query.text(1);
        column.typeStorage = static_cast<unsigned char>(query.type(2));
        column.type = column.typeStorage == SQLITE_INTEGER ? query.integer(2) : -1;
        column.formatStorage = static_cast<unsigned char>(query.type(3));
        column.format = query.integer(3);
        column.dataStorage = static_cast<unsigned char>(storageClass(query.text(4)));
        column.dataBytes = query.integer(5);
        column.stringsStorage = static_cast<unsigned char>(storageClass(query.text(6)));
        columns.push_back(std::move(column));
    }
    if (query.failed()) {
        error = failure(file, "reading col_data", query);
        return false;
    }
    return true;
}

bool readStringValues(const DatasetFile &file, const ColumnInfo &column, std::string &value, std::string &error)
{
    value.clear();
    if (column.stringsStorage == SQLITE_BLOB) {
        // Straight from SQLite's pages into the table's own bytes: a SELECT
        // would first copy the whole value into a buffer of SQLite's.
        Blob blob(file, column.id, "string_values");
        if (blob.ok()) {
            value.resize(blob.size());
            if (blob.read(&value[0], value.size())) return true;
        }
        error = file.path + ": reading col_data: " + blob.error();
        return false;
    }
    Query query(file, "SELECT string_values FROM col_data WHERE id = " + std::to_string(column.id) + ";");
    if (query.next()) value = query.bytes(0);
    if (query.failed()) {
        error = failure(file, "reading col_data", query);
        return false;
    }
    return true;
}

bool readColumnData(const DatasetFile &file, long long id, std::string &data, std::string &error)
{
    Query query(file, "SELECT data FROM col_data WHERE id = " + std::to_string(id) + ";");
    data.clear();
    if (query.next()) data = query.bytes(0);
    if (query.failed()) {
        error = failure(file, "reading col_data", query);
        return false;
    }
    return true;
}

bool summarizeLabels(const DatasetFile &file, LabelSummary &summary, std::string &error)
{
    // Apart, each is quick: COUNT(*) counts b-tree cells, MIN and MAX of a
    // key look at one end. Together they would read every row.
    long long *targets[] = {&summary.count, &summary.minimumId, &summary.maximumId};
    const char *const sql[] = {"SELECT COUNT(*) FROM row_data;", "SELECT MIN(id) FROM row_data;",
                               "SELECT MAX(id) FROM row_data;"};
    summary.idsAreIntegers = true;
    summary.oneState = true;
    // COUNT(*) reads every page of the table once; the others a few.
    ScanCache small(file);
    for (int i = 0; i < 3; ++i) {
        Query query(file, sql[i]);
        if (query.next()) {
            *targets[i] = query.integer(0);
            if (i > 0 && query.type(0) != SQLITE_INTEGER) summary.idsAreIntegers = false;
            // The statement holds the file's shared lock until it ends.
            uint32_t counter = 0;
            if (!changeCounter(file, counter) || (i > 0 && counter != summary.counter)) summary.oneState = false;
            summary.counter = counter;
        } else {
            summary.oneState = false;
        }
        if (query.failed()) {
            error = failure(file, "reading row_data", query);
            return false;
        }
    }
    return true;
}

bool readLabels(const DatasetFile &file, long long limit, TextBlock &labels, std::string &error)
{
    labels.clear();
    if (!file.hasLabelColumn) return true;
    Query query(file, "SELECT label FROM row_data ORDER BY id LIMIT " + std::to_string(limit) + ";");
    while (query.next()) {
        // The storage class first: reading the text converts the value.
        const bool isNull = query.type(0) == SQLITE_NULL;
        const unsigned char *text = sqlite3_column_text(query.statement(), 0);
        const size_t length = static_cast<size_t>(sqlite3_column_bytes(query.statement(), 0));
        labels.add(text ? std::string_view(reinterpret_cast<const char *>(text), length) : std::string_view(), isNull);
    }
    if (query.failed()) {
        error = failure(file, "reading row_data", query);
        return false;
    }
    return true;
}

namespace {

/* The label of the statement's row (column 0) and its length; null for
   SQL NULL. */
inline const char *labelText(const DatasetFile &file, sqlite3_stmt *statement, size_t &length)
{
    // A null text is SQL NULL unless SQLite ran out of memory making it.
    const unsigned char *text = sqlite3_column_text(statement, 0);
    if (!text && sqlite3_errcode(file.db) == SQLITE_NOMEM) throw std::bad_alloc();
    length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
    return reinterpret_cast<const char *>(text);
}

/* Adds the label of the statement's row to labels. */
inline void takeLabel(const DatasetFile &file, sqlite3_stmt *statement, TextBlock &labels)
{
    size_t length = 0;
    const char *text = labelText(file, statement, length);
    labels.addTerminated(text, length, !text);
}

/* After the first 1024 of count labels, room for them all at the length
   per label seen so far (with a quarter more), rather than growth by
   doubling, which touches the pages twice. */
void sizeFromFirstLabels(TextBlock &labels, long long count)
{
    if (count <= 4096) return;
    const double perLabel = static_cast<double>(labels.bytes.size()) / 1024.0;
    // At most 256 MiB ahead: a longer block grows as it needs.
    const double wanted = std::min(perLabel * 1.25 * static_cast<double>(count), 268435456.0);
    labels.bytes.reserve(static_cast<size_t>(wanted));
}

enum class SettledRead { read, failed, fileChanged };

/* Every label, in the order of the ids, when settled (count rows, ids 1 to
   count) holds for the file as it is now: the scan from the least id reads
   first the row of id 1 (the least) and, count rows on, the row of the
   greatest id, count; the rows between are the ids between, the id being
   the INTEGER PRIMARY KEY. Those are the ids the scan by range compares;
   here the summary proves them, so that no row hands out its id.
   fileChanged, nothing read, when another connection has committed since
   the summary. */
SettledRead readSettledLabels(const DatasetFile &file, const LabelSummary &settled, long long count, TextBlock &labels,
                              bool &corrupt, std::string &error)
{
    Query query(file, "SELECT label FROM row_data ORDER BY id;");
    if (!query.ok()) {
        error = failure(file, "reading row_data", query);
        return SettledRead::failed;
    }
    sqlite3_stmt *statement = query.statement();
    int rc = sqlite3_step(statement);
    long long read = 0;
    if (rc == SQLITE_ROW) {
        // The statement holds the shared lock now: no commit until it ends.
        uint32_t counter = 0;
        if (!changeCounter(file, counter) || counter != settled.counter) return SettledRead::fileChanged;
        // One offset and one flag a row, written in place.
        int64_t *offsets = labels.offsets.extend(static_cast<size_t>(count));
        unsigned char *nulls = labels.nulls.extend(static_cast<size_t>(count));
        PlainArray<char> &bytes = labels.bytes;
        do {
            size_t length = 0;
            const char *text = labelText(file, statement, length);
            bytes.appendBeforeZero(text ? text : "", text ? length + 1 : 1);
            offsets[read] = static_cast<int64_t>(bytes.size());
            nulls[read] = !text;
            if (++read == 1024) sizeFromFirstLabels(labels, count);
        } while (read < count && (rc = sqlite3_step(statement)) == SQLITE_ROW);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = file.path + ": reading row_data: " + lastError(file);
        return SettledRead::failed;
    }
    if (read != count) {
        corrupt = true;
        error = file.path + ": row_data has no row of id " + std::to_string(read + 1);
        return SettledRead::failed;
    }
    return SettledRead::read;
}

} // namespace

bool readLabelRange(const DatasetFile &file, long long first, long long count, TextBlock &labels, bool &corrupt,
                    std::string &error, const LabelSummary *settled)
{
    corrupt = false;
    labels.clear();
    if (count == 0) return true;
    // Offsets and flags are one per label: sized once, written as they come.
    labels.offsets.reserve(static_cast<size_t>(count) + 1);
    labels.nulls.reserve(static_cast<size_t>(count));
    // By id, never by rowid: in version 1 id is a column of its own, which
    // may hold a non-integer, so each is checked; one between the last id
    // asked for and the next belongs to the range after, so the bound is the
    // last id itself. In versions 2 and 3 id is the INTEGER PRIMARY KEY
    // (the schema rule holds it so): unique integers in order, so when the
    // first row read has the first id and the count-th the last, the rows
    // between are exactly the ids between. Those two are checked, and no
    // upper bound is compared at every row: the scan stops at the count-th.
    // For every row at once the open's counts of row_data prove the two,
    // while the file is still as they found it.
    const bool idsAreKeys = file.version != 1;
    // The scan reads each page of row_data once.
    ScanCache small(file);
    if (idsAreKeys && settled && first == 0 && settled->oneState && settled->idsAreIntegers &&
        settled->count == count && settled->minimumId == 1 && settled->maximumId == count) {
        const SettledRead outcome = readSettledLabels(file, *settled, count, labels, corrupt, error);
        if (outcome != SettledRead::fileChanged) return outcome == SettledRead::read;
    }
    Query query(file, idsAreKeys ? "SELECT label, id FROM row_data WHERE id >= ?1 ORDER BY id;"
                                 : "SELECT label, id FROM row_data WHERE id >= ?1 AND id <= ?2 ORDER BY id;");
    if (query.ok()) {
        sqlite3_bind_int64(query.statement(), 1, first + 1);
        if (!idsAreKeys) sqlite3_bind_int64(query.statement(), 2, first + count);
    }
    sqlite3_stmt *statement = query.statement();
    const long long last = first + count;
    long long expected = first + 1;
    while (expected <= last && query.next()) {
        const bool checked = !idsAreKeys || expected == first + 1 || expected == last;
        if (checked && (query.type(1) != SQLITE_INTEGER || query.integer(1) != expected)) {
            corrupt = true;
            error = file.path + ": row_data holds id " + query.text(1) + " where id " + std::to_string(expected) +
                    " was expected";
            return false;
        }
        ++expected;
        takeLabel(file, statement, labels);
        if (expected - first == 1025) sizeFromFirstLabels(labels, count);
    }
    if (query.failed()) {
        error = failure(file, "reading row_data", query);
        return false;
    }
    if (expected != first + count + 1) {
        corrupt = true;
        error = file.path + ": row_data has no row of id " + std::to_string(expected);
        return false;
    }
    return true;
}

} // namespace strovread
