#include "strovread/dataset_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "strovread/format.h"

namespace strovread {

namespace {

/* The handler runs every budgetInterval steps; budgetCalls runs of it are
   about 10^9 steps, seconds of work, far beyond what any statement of a
   dataset of 2^31 rows needs and short enough that no file stalls a reader. */
const int budgetInterval = 1000;
#ifndef STROVREAD_BUDGET_CALLS
#define STROVREAD_BUDGET_CALLS 1000000
#endif
const long long budgetCalls = STROVREAD_BUDGET_CALLS;

int onProgress(void *context)
{
    StepBudget *budget = static_cast<StepBudget *>(context);
    if (++budget->calls <= budget->limit) return 0;
    budget->exceeded = true;
    return 1;
}

void freshBudget(const DatasetFile &file)
{
    file.budget.calls = 0;
    file.budget.limit = budgetCalls;
    file.budget.exceeded = false;
}

/* SQLite's message, or the budget's when that stopped the statement. */
std::string lastError(const DatasetFile &file)
{
    if (file.budget.exceeded) return "a statement ran past its step budget";
    return sqlite3_errmsg(file.db);
}

} // namespace

Query::Query(const DatasetFile &file, const std::string &sql) : file_(file)
{
    freshBudget(file);
    if (sqlite3_prepare_v2(file.db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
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
    if (!statement_ || failed_) return false;
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    return false;
}

std::string Query::error() const
{
    return lastError(file_);
}

std::string Query::text(int column) const
{
    const unsigned char *value = sqlite3_column_text(statement_, column);
    return value ? std::string(reinterpret_cast<const char *>(value),
                               static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

std::string Query::bytes(int column) const
{
    const void *value = sqlite3_column_blob(statement_, column);
    int length = sqlite3_column_bytes(statement_, column);
    return value && length > 0 ? std::string(static_cast<const char *>(value), static_cast<size_t>(length))
                               : std::string();
}

Blob::Blob(const DatasetFile &file, long long rowid) : file_(file)
{
    freshBudget(file);
    if (sqlite3_blob_open(file.db, "main", "col_data", "data", rowid, 0, &blob_) != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }
}

Blob::~Blob()
{
    sqlite3_blob_close(blob_);
}

size_t Blob::size() const
{
    return blob_ ? static_cast<size_t>(sqlite3_blob_bytes(blob_)) : 0;
}

bool Blob::read(void *into, size_t bytes)
{
    if (bytes == 0) return true;
    return blob_ && bytes <= size() && sqlite3_blob_read(blob_, into, static_cast<int>(bytes), 0) == SQLITE_OK;
}

std::string Blob::error() const
{
    return lastError(file_);
}

DatasetFile::~DatasetFile()
{
    sqlite3_close(db);
}

namespace {

std::string failure(const DatasetFile &file, const char *what, const Query &query)
{
    return file.path + ": " + what + ": " + query.error();
}

int storageClass(const std::string &typeName)
{
    if (typeName == "blob") return SQLITE_BLOB;
    if (typeName == "text") return SQLITE_TEXT;
    if (typeName == "integer") return SQLITE_INTEGER;
    if (typeName == "real") return SQLITE_FLOAT;
    return SQLITE_NULL;
}

const SchemaObject *findObject(const DatasetFile &file, const std::string &name)
{
    for (const SchemaObject &object : file.objects)
        if (sqlite3_stricmp(object.name.c_str(), name.c_str()) == 0) return &object;
    return nullptr;
}

/* Tells the version by the shape of meta_data and its version entry. */
int detectVersion(DatasetFile &file, std::string &error, OpenFailure &why)
{
    why = OpenFailure::notDataset;
    const SchemaObject *meta = findObject(file, "meta_data");
    if (!meta) {
        error = file.path + ": no table meta_data: not a dataset file";
        return 0;
    }
    if (meta->type != "table") {
        error = file.path + ": meta_data is a " + meta->type + ", not a table";
        return 0;
    }
    std::vector<TableColumn> columns;
    if (!tableColumns(file, "meta_data", columns, error)) return 0;
    std::vector<std::string> names;
    for (const TableColumn &column : columns) names.push_back(column.name);
    const char *sql = nullptr;
    int version = 0;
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
    Query query(file, sql);
    std::string value;
    bool found = false;
    while (query.next()) {
        value = query.text(0);
        found = true;
    }
    if (query.failed()) {
        why = file.budget.exceeded ? OpenFailure::budget : OpenFailure::corrupt;
        error = failure(file, "reading meta_data", query);
        return 0;
    }
    const char *expected = version == 3 ? "3" : version == 2 ? "2" : "1.0";
    if (!found) {
        error = file.path + ": meta_data has no version entry";
        return 0;
    }
    if (value != expected) {
        error = file.path + ": unknown version \"" + value + "\"";
        return 0;
    }
    if (version == 3) {
        Query minor(file, "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'minor_version';");
        while (minor.next()) {
            file.minorVersion = minor.text(0);
            file.hasMinorVersion = true;
        }
    }
    why = OpenFailure::none;
    return version;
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

std::string journalPath(const std::string &path)
{
    // SQLite keeps the journal beside the file a symlink points to.
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path + "-journal";
    char *resolved = realpath(path.c_str(), nullptr);
    std::string file = resolved ? resolved : path;
    free(resolved);
    return file + "-journal";
}

bool hasHotJournal(const std::string &path)
{
    // SQLite replays a journal that exists, is not empty and whose header has
    // not been zeroed; the file it restores must exist as well.
    struct stat info;
    std::string journal = journalPath(path);
    if (stat(journal.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
    std::ifstream in(journal, std::ios::binary);
    char first = 0;
    return in.get(first) && first != 0;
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

bool openDatasetFile(const std::string &path, DatasetFile &file, std::string &error, OpenFailure &why)
{
    file.path = path;
    file.budget.limit = budgetCalls;
    why = OpenFailure::open;
    // SQLite would block on a FIFO and answer "disk I/O error" for a
    // directory, so the path is looked at before SQLite opens it.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": is not a regular file";
        return false;
    }
    // A read-only connection cannot roll a hot journal back and says only
    // "attempt to write a readonly database".
    if (hasHotJournal(path)) {
        why = OpenFailure::hotJournal;
        error = path + ": the file holds an unfinished run; its journal " + journalPath(path) +
                " restores the previous state (strov recover " + path + " rolls the run back)";
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &file.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        why = file.db ? OpenFailure::open : OpenFailure::memory;
        error = path + ": " + (file.db ? sqlite3_errmsg(file.db) : "out of memory");
        return false;
    }
    // The schema is the file's, so nothing in it may run code of its own.
    int ignored = 0;
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_progress_handler(file.db, budgetInterval, onProgress, &file.budget);
    sqlite3_exec(file.db, "PRAGMA trusted_schema=OFF;", nullptr, nullptr, nullptr);

    why = OpenFailure::corrupt;
    Query objects(file, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY rowid;");
    while (objects.next()) {
        SchemaObject object{objects.text(0), objects.text(1), objects.text(2)};
        if (object.type == "table") file.tables.push_back(object.name);
        file.objects.push_back(object);
    }
    if (objects.failed()) {
        if (file.budget.exceeded)
            why = OpenFailure::budget;
        else if (sqlite3_errcode(file.db) == SQLITE_NOTADB)
            why = OpenFailure::notDataset;
        error = failure(file, "reading the schema", objects);
        return false;
    }
    file.version = detectVersion(file, error, why);
    if (file.version == 0) return false;

    std::vector<TableColumn> columns;
    std::string unused;
    if (hasTable(file, "col_data") && tableColumns(file, "col_data", columns, unused))
        for (size_t i = 6; i < columns.size(); ++i) file.extraColumnFields.push_back(columns[i].name);
    if (hasTable(file, "row_data") && tableColumns(file, "row_data", columns, unused)) {
        size_t own = file.version == 3 ? 2 : 1;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name == "label" && (file.version == 3 ? i == 1 : i >= 1))
                file.hasLabelColumn = true;
            else if (i >= own)
                file.extraRowFields.push_back(columns[i].name);
        }
    }
    why = OpenFailure::none;
    return true;
}

bool hasTable(const DatasetFile &file, const std::string &table)
{
    for (const std::string &name : file.tables)
        if (name == table) return true;
    return false;
}

bool readMetaEntries(const DatasetFile &file, std::vector<MetaEntry> &entries, std::string &error)
{
    const char *sql = file.version == 3   ? "SELECT table_name, name, value, aux FROM meta_data ORDER BY rowid;"
                      : file.version == 2 ? "SELECT type, name, value FROM meta_data ORDER BY rowid;"
                                          : "SELECT name, value, \"TEXT\" FROM meta_data ORDER BY rowid;";
    const int count = metaFieldCount(file.version);
    Query query(file, sql);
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
    std::string formatColumn = file.version == 1 ? "string_format" : "format";
    // The rowid addresses the row even where id is no alias of it (a table
    // declared "id INTEGER PRIMARY KEY DESC" lets id hold anything).
    Query query(file, "SELECT rowid, id, name, type, " + formatColumn +
                          ", typeof(data), "
                          // length() of the column itself reads no blob content;
                          // a text is counted in bytes, not characters.
                          "CASE typeof(data) WHEN 'blob' THEN length(data) ELSE length(CAST(data AS BLOB)) END, "
                          "string_values "
                          "FROM col_data ORDER BY id, rowid;");
    while (query.next()) {
        ColumnInfo column;
        column.rowid = query.integer(0);
        column.idStorage = query.type(1);
        column.id = query.integer(1);
        column.name = query.text(2);
        column.typeStorage = query.type(3);
        column.type = column.typeStorage == SQLITE_INTEGER ? query.integer(3) : -1;
        column.formatStorage = query.type(4);
        column.format = query.integer(4);
        column.dataStorage = storageClass(query.text(5));
        column.dataBytes = query.integer(6);
        column.stringsStorage = query.type(7);
        if (column.stringsStorage != SQLITE_NULL) {
            std::string table = query.bytes(7);
            size_t start = 0;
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
        error = failure(file, "reading col_data", query);
        return false;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].idStorage != SQLITE_INTEGER) {
            error = file.path + ": col_data row " + std::to_string(i + 1) + ": the id is not an integer";
            return false;
        }
        if (i > 0 && columns[i].id == columns[i - 1].id) {
            error = file.path + ": col_data: the id " + std::to_string(columns[i].id) + " is used twice";
            return false;
        }
    }
    return true;
}

bool readColumnData(const DatasetFile &file, long long rowid, std::string &data, std::string &error)
{
    Query query(file, "SELECT data FROM col_data WHERE rowid = " + std::to_string(rowid) + ";");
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
    for (int i = 0; i < 3; ++i) {
        Query query(file, sql[i]);
        if (query.next()) *targets[i] = query.integer(0);
        if (query.failed()) {
            error = failure(file, "reading row_data", query);
            return false;
        }
    }
    return true;
}

bool readLabels(const DatasetFile &file, long long limit, TextBlock &labels, std::string &error)
{
    labels = TextBlock();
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

/* Bytes per row of the kinds whose length tells the row count; 0 else. */
long long rowWidth(int version, long long type)
{
    if (version == 1) {
        switch (type) {
            case v1::typeBoolBytes:
                return 1;
            case v1::typeInt32:
            case v1::typeString:
                return 4;
            case v1::typeDouble:
                return 8;
            default:
                return 0;
        }
    }
    switch (type) {
        case v23::typeInt32:
        case v23::typeFloat:
        case v23::typeString:
            return 4;
        case v23::typeDouble:
            return 8;
        default:
            return 0;
    }
}

} // namespace

long long datasetRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns, const LabelSummary &labels)
{
    // Every column of a fixed width per row tells the row count; the count
    // most of them tell wins, so that one damaged column or a damaged
    // row_data is named as the odd one out. A tie goes to the labels.
    std::vector<std::pair<long long, size_t>> votes;
    for (const ColumnInfo &column : columns) {
        if (column.dataStorage != SQLITE_BLOB) continue;
        long long width = rowWidth(file.version, column.type);
        if (width == 0 || column.dataBytes % width != 0) continue;
        long long rows = column.dataBytes / width;
        size_t k = 0;
        while (k < votes.size() && votes[k].first != rows) ++k;
        if (k == votes.size()) votes.push_back({rows, 0});
        ++votes[k].second;
    }
    size_t labelVotes = 0;
    long long best = labels.count;
    for (const auto &vote : votes)
        if (vote.first == labels.count) labelVotes = vote.second;
    size_t bestVotes = labelVotes;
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
            case v1::typeBoolBytes:
                return rows;
            case v1::typeInt32:
            case v1::typeString:
                return 4 * rows;
            case v1::typeDouble:
                return 8 * rows;
            case v1::typeStr4:
                return (rows + 3) / 4;
            default:
                return -1;
        }
    }
    switch (type) {
        case v23::typeBool:
            return (rows + 7) / 8;
        case v23::typeInt32:
        case v23::typeFloat:
        case v23::typeString:
            return 4 * rows;
        case v23::typeDouble:
            return 8 * rows;
        case v23::typeStr4:
            return (rows + 3) / 4;
        default:
            return -1;
    }
}

const char *columnKindName(int version, long long type)
{
    if (version == 1) {
        switch (type) {
            case v1::typeBoolBytes:
                return "boolean";
            case v1::typePackedBool:
                return "packed-boolean";
            case v1::typeInt32:
                return "int32";
            case v1::typeDouble:
                return "double";
            case v1::typeString:
                return "string";
            case v1::typeStr4:
                return "str4";
        }
        return "";
    }
    switch (type) {
        case v23::typeBool:
            return "boolean";
        case v23::typeInt32:
            return "int32";
        case v23::typeDouble:
            return "double";
        case v23::typeFloat:
            return "float";
        case v23::typeString:
            return "string";
        case v23::typeStr4:
            return "str4";
    }
    return "";
}

bool isStringType(int version, long long type)
{
    return type == (version == 1 ? v1::typeString : v23::typeString);
}

bool isStr4Type(int version, long long type)
{
    return type == (version == 1 ? v1::typeStr4 : v23::typeStr4);
}

const MetaEntry *findEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries, const char *table,
                           const char *name)
{
    const MetaEntry *found = nullptr;
    for (const MetaEntry &entry : entries) {
        if (entry.name != name) continue;
        if (file.version == 3 && entry.table != table) continue;
        if (file.version == 2 && (!entry.typeIsInteger || entry.type != metaTypeDataset)) continue;
        found = &entry;
    }
    return found;
}

const MetaEntry *labelHeaderEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries)
{
    return findEntry(file, entries, datasetTable, file.version == 3 ? v3LabelHeaderName : v12LabelHeaderName);
}

} // namespace strovread
