/* Opening a dataset file: the path looked at before SQLite opens it, the
   connection restricted, the schema listed and the version told. */

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/rules/connection_guard.h"
#include "common/rules/open_checks.h"
#include "common/rules/side_files.h"
#include "strovread/dataset_file.h"

namespace strovread {

DatasetFile::~DatasetFile()
{
    // An open blob would keep the connection from closing.
    heldBlobs.clear();
    sqlite3_close(db);
}

namespace {

const SchemaObject *findObject(const DatasetFile &file, const std::string &name)
{
    for (const SchemaObject &object : file.objects)
        if (sqlite3_stricmp(object.name.c_str(), name.c_str()) == 0) return &object;
    return nullptr;
}

/* Tells the version by the columns of meta_data (a version-3 one may carry
   aux fields after its own); 0 with error when they are no version's. Reads
   no row. */
int versionByColumns(DatasetFile &file, std::string &error, OpenFailure &why)
{
    why = OpenFailure::notDataset;
    const SchemaObject *meta = findObject(file, "meta_data");
    if (!meta) {
        error = file.path + ": no table meta_data: not a dataset file";
        return 0;
    }
    if (meta->type != "table" || meta->isVirtual) {
        error = file.path + ": meta_data is a " + (meta->isVirtual ? "virtual table" : meta->type) + ", not a table";
        return 0;
    }
    std::vector<TableColumn> columns;
    if (!tableColumns(file, "meta_data", columns, error)) return 0;
    std::vector<std::string> names;
    for (const TableColumn &column : columns) names.push_back(column.name);
    const std::vector<std::string> v3 = {"table_name", "name", "value", "aux"};
    if (names.size() >= v3.size() && std::equal(v3.begin(), v3.end(), names.begin())) return 3;
    if (names == std::vector<std::string>{"type", "name", "value"}) return 2;
    if (names == std::vector<std::string>{"name", "value", "TEXT"}) return 1;
    error = file.path + ": meta_data has neither the version-3, version-2 nor version-1 columns";
    return 0;
}

int keepNote(void *context, SchemaFinding finding, const char *text)
{
    DatasetFile &file = *static_cast<DatasetFile *>(context);
    file.schemaNotes.push_back({finding, text});
    if (finding == schemaRefused) file.schemaRefused = true;
    return 1;
}

/* The schema rule, before any statement reads a row: false only when the
   rule's queries fail. */
bool checkFileSchema(DatasetFile &file, std::string &error, OpenFailure &why)
{
    installBudget(file);
    int rc = checkSchema(file.db, file.version, keepNote, &file);
    if (rc == SQLITE_OK) return true;
    why = file.budget.exceeded ? OpenFailure::budget : OpenFailure::corrupt;
    error = file.path + ": reading the schema: " +
            (file.budget.exceeded ? std::string("a statement ran past its step budget") : sqlite3_errmsg(file.db));
    return false;
}

/* Checks the version entry against the version meta_data's columns tell. */
bool readVersionEntry(DatasetFile &file, std::string &error, OpenFailure &why)
{
    const int version = file.version;
    const char *sql = version == 3   ? "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'version';"
                      : version == 2 ? "SELECT value FROM meta_data WHERE type = 1 AND name = 'version';"
                                     : "SELECT value FROM meta_data WHERE name = 'version';";
    why = OpenFailure::notDataset;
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
        return false;
    }
    const char *expected = version == 3 ? "3" : version == 2 ? "2" : "1.0";
    if (!found) {
        error = file.path + ": meta_data has no version entry";
        return false;
    }
    if (value != expected) {
        error = file.path + ": unknown version \"" + value + "\"";
        return false;
    }
    if (version == 3) {
        Query minor(file, "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'minor_version';");
        while (minor.next()) {
            file.minorVersion = minor.text(0);
            file.hasMinorVersion = true;
        }
    }
    why = OpenFailure::none;
    return true;
}

} // namespace

std::string journalPath(const std::string &path)
{
    return sideFilePath(path, "-journal");
}

std::string sideFilePath(const std::string &path, const char *suffix)
{
    std::unique_ptr<char, decltype(&free)> name(sideFileName(path.c_str(), suffix), free);
    if (!name) throw std::bad_alloc();
    return name.get();
}

bool hasHotJournal(const std::string &path)
{
    // SQLite replays a journal that exists, is not empty and whose header has
    // not been zeroed; the file it restores must exist as well.
    std::string journal = journalPath(path);
    if (fileKindAt(journal.c_str()) != fileKindRegular) return false;
    return firstByteAt(journal.c_str()) > 0;
}

namespace {

/* What lies at the path and beside it, looked at before SQLite opens
   anything: SQLite would block on a FIFO and answer "disk I/O error" for a
   directory. Gives the kind of the journal's name. */
bool checkPathAndSideFiles(const std::string &path, FileKind &journal, std::string &error)
{
    int missing = 0;
    FileKind kind = fileKindOf(path.c_str(), &missing);
    if (kind == fileKindNone) {
        error = path + ": " + std::strerror(missing);
        return false;
    }
    if (kind == fileKindDirectory) {
        error = path + ": is a directory";
        return false;
    }
    if (kind != fileKindRegular) {
        error = path + ": is not a regular file";
        return false;
    }
    // So are the names of its journal and log, which SQLite opens at the
    // first read: a FIFO there would block it too, and a log would turn the
    // connection to WAL mode, creating files beside the dataset file.
    journal = sideFileKind(path.c_str(), "-journal");
    FileKind log = sideFileKind(path.c_str(), "-wal");
    if (journal == fileKindUnknown || log == fileKindUnknown) throw std::bad_alloc();
    if (journal != fileKindNone && journal != fileKindRegular) {
        error = path + ": its journal " + journalPath(path) + " is not a regular file";
        return false;
    }
    if (log != fileKindNone) {
        error = path + ": a write-ahead log " + sideFilePath(path, "-wal") +
                " lies beside it; dataset files never use one, and reading would create files beside it";
        return false;
    }
    return true;
}

/* Opens the connection, read-only, and refuses a file that another run
   writes now or that an unfinished run left, before any statement runs. */
bool openReadOnly(const std::string &path, FileKind journal, DatasetFile &file, std::string &error, OpenFailure &why)
{
    char *copy = nullptr;
    const char *name = sqliteFileName(path.c_str(), &copy);
    std::unique_ptr<char, decltype(&free)> held(copy, free);
    if (!name) throw std::bad_alloc();
    // A strov_file is used from one thread at a time, so its connection
    // needs no mutex of its own: every sqlite3_column_* call would take it.
    if (sqlite3_open_v2(name, &file.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        why = file.db ? OpenFailure::open : OpenFailure::memory;
        error = path + ": " + (file.db ? sqlite3_errmsg(file.db) : "out of memory");
        return false;
    }
    // Opening reads nothing yet: the header is read straight from the file,
    // since the first statement would give a WAL-mode file its log.
    if (isWalFile(file.db)) {
        why = OpenFailure::notDataset;
        error = path + ": the file is in WAL mode, which dataset files never use";
        return false;
    }
    // A journal whose run still holds the file is no abandoned one: that run
    // is writing the file now, and may put its pages into it at any moment.
    if (journal == fileKindRegular && fileHasWriter(file.db)) {
        why = OpenFailure::busy;
        error = path + ": another process is writing the file now; read it when its run has ended";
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
    return true;
}

/* Guards the connection and lists the schema's objects. */
bool readSchemaObjects(DatasetFile &file, std::string &error, OpenFailure &why)
{
    // The schema is the file's, so nothing in it may run code of its own.
    // The guard reads the schema, under the budget, to set the cache.
    installBudget(file);
    const char *message = nullptr;
    if (guardConnection(file.db, readingConnection, &message) != SQLITE_OK) {
        why = file.budget.exceeded                        ? OpenFailure::budget
              : sqlite3_errcode(file.db) == SQLITE_NOTADB ? OpenFailure::notDataset
                                                          : OpenFailure::corrupt;
        error = file.path + ": reading the schema: " + (file.budget.exceeded ? lastError(file) : message);
        return false;
    }
    why = OpenFailure::corrupt;
    Query objects(file, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;");
    while (objects.next()) {
        SchemaObject object{objects.text(0), objects.text(1), objects.text(2), false};
        object.isVirtual = declaresVirtualTable(objects.text(3).c_str());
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
    return true;
}

/* The columns beyond the version's own: aux fields and properties of
   col_data and row_data, and whether row_data has its label column. */
void listExtraFields(DatasetFile &file)
{
    std::vector<TableColumn> columns;
    std::string unused;
    if (hasTable(file, "col_data") && tableColumns(file, "col_data", columns, unused))
        for (size_t i = 6; i < columns.size(); ++i) file.extraColumnFields.push_back(columns[i].name);
    if (hasTable(file, "row_data") && tableColumns(file, "row_data", columns, unused)) {
        size_t own = file.version == 3 ? 2 : 1;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (sqlite3_stricmp(columns[i].name.c_str(), "label") == 0 && (file.version == 3 ? i == 1 : i >= 1))
                file.hasLabelColumn = true;
            else if (i >= own)
                file.extraRowFields.push_back(columns[i].name);
        }
    }
}

} // namespace

bool openDatasetFile(const std::string &path, DatasetFile &file, std::string &error, OpenFailure &why)
{
    file.path = path;
    why = OpenFailure::open;
    FileKind journal = fileKindNone;
    if (!checkPathAndSideFiles(path, journal, error) || !openReadOnly(path, journal, file, error, why) ||
        !readSchemaObjects(file, error, why))
        return false;
    file.version = versionByColumns(file, error, why);
    if (file.version == 0) return false;
    // Nothing the file stores may be evaluated: the rule looks at the schema
    // before any statement reads a row, and when it refuses, none does.
    if (!checkFileSchema(file, error, why)) return false;
    if (file.schemaRefused) {
        why = OpenFailure::none;
        return true;
    }
    if (!readVersionEntry(file, error, why)) return false;
    listExtraFields(file);
    why = OpenFailure::none;
    return true;
}

bool hasTable(const DatasetFile &file, const std::string &table)
{
    for (const std::string &name : file.tables)
        if (name == table) return true;
    return false;
}

} // namespace strovread
