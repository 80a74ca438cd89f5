#ifndef STROVREAD_DATASET_FILE_H
#define STROVREAD_DATASET_FILE_H

/* Reading a dataset file of any of the three versions straight through
   SQLite, trusting nothing it holds: the connection is read-only, views and
   triggers are off, and every statement runs under a step budget. */

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/rules/format_kinds.h"
#include "common/rules/schema_rule.h"
#include "strovread/query.h"
#include "strovread/string_table.h"
#include "strovread/text_block.h"

namespace strovread {

/* One stored value: its storage class and its bytes (numbers as SQLite's
   text of them). */
struct Field {
    int storage = SQLITE_NULL;
    std::string bytes;
};

struct MetaEntry {
    std::vector<Field> fields;  // in the columns of the version's meta_data
    std::string table;          // version 3: table_name
    long long type = 0;         // version 2: MetaType
    bool typeIsInteger = false; // version 2
    std::string name;
    bool valueIsNull = false;
    std::string value;
    bool hasAux = false; // version 3
    std::string aux;
};

/* One a column, so kept lean: a file may hold millions of columns, and the
   open reads every one. */
struct ColumnInfo {
    long long id = 0; // the INTEGER PRIMARY KEY, which the schema rule makes the rowid
    long long type = -1;
    long long format = 0;
    long long dataBytes = 0;
    std::string name;
    // Storage classes (SQLITE_INTEGER ... SQLITE_NULL).
    unsigned char typeStorage = SQLITE_NULL;
    unsigned char formatStorage = SQLITE_NULL;
    unsigned char dataStorage = SQLITE_NULL;
    unsigned char stringsStorage = SQLITE_NULL; // the open reads only this of the string table
    bool holdsFloats = false;                   // version 2: one float per row, from updateFloatColumn
    // The string table is read on first use (loadStringTable) and kept
    // apart (columnStrings): its content grows with the rows, so that an
    // open costs the same for any count, and a column whose table is never
    // read costs no table at all.
    bool stringsLoaded = false;
    bool stringsEndInNul = true; // false: bytes after the last NUL
};

/* A schema object of the file, as sqlite_master lists it. */
struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
    bool isVirtual = false; // a virtual table: no pragma may name it
};

/* A finding of the schema rule (common/rules/schema_rule.h). */
struct SchemaNote {
    SchemaFinding finding;
    std::string text;
};

struct DatasetFile {
    sqlite3 *db = nullptr;
    std::string path;
    int version = 0; // 0: not told
    std::string minorVersion;
    bool hasMinorVersion = false;
    std::vector<SchemaObject> objects;          // every schema object
    std::vector<std::string> tables;            // the names of its tables
    std::vector<SchemaNote> schemaNotes;        // what the schema rule found, in its order
    bool schemaRefused = false;                 // then no row of the file is read
    std::vector<std::string> extraColumnFields; // col_data columns after data
    std::vector<std::string> extraRowFields;    // row_data columns beyond the version's own
    bool hasLabelColumn = false;
    mutable StepBudget budget;
    /* The data blobs of the columns read last, by id, kept open across
       calls: SQLite keeps the list of a blob's overflow pages while its
       handle is open, so a column read range by range walks its page chain
       once, and a range far into it costs what one at its start does. An
       open handle keeps the connection's read transaction, and with it its
       view of the file: every statement and blob first checks the file's
       change counter (heldCounter, when the first was opened) and closes
       them all when another connection has committed since. */
    mutable std::map<long long, std::unique_ptr<Blob>> heldBlobs;
    mutable uint32_t heldCounter = 0;
    DatasetFile() = default;
    DatasetFile(const DatasetFile &) = delete;
    DatasetFile &operator=(const DatasetFile &) = delete;
    ~DatasetFile();
};

/* Why an open failed, for the result code the caller gets. */
enum class OpenFailure { none, open, notDataset, corrupt, hotJournal, busy, budget, memory };

/* The held data blob of column id (its handle opened on first use, after
   its storage class is checked); null with error when it cannot be opened,
   corrupt set when the data is no BLOB. */
Blob *heldDataBlob(const DatasetFile &file, long long id, bool &corrupt, std::string &error);

/* Closes the held blobs when the file has changed since they were opened
   (or always, with force). */
void releaseHeldBlobs(const DatasetFile &file, bool force = false);

/* Opens read-only, tells the version from meta_data's columns, applies the
   schema rule, and then reads the version entry unless the rule refused the
   schema (schemaRefused; nothing else of the file is read then). false with
   error (and why) when the file cannot be read or is no dataset file of a
   known version. */
bool openDatasetFile(const std::string &path, DatasetFile &file, std::string &error, OpenFailure &why);

/* The path of the rollback journal beside a dataset file (of the file SQLite
   keeps beside it with that suffix), and whether it is hot: SQLite would
   replay it into the file at the next read-write open, unless the run that
   writes it still holds the file. */
std::string journalPath(const std::string &path);
std::string sideFilePath(const std::string &path, const char *suffix);
bool hasHotJournal(const std::string &path);

bool hasTable(const DatasetFile &file, const std::string &table);

/* Names and declared types of a table's columns, in order. */
struct TableColumn {
    std::string name;
    std::string declaredType;
    int primaryKey = 0;
};
bool tableColumns(const DatasetFile &file, const std::string &table, std::vector<TableColumn> &columns,
                  std::string &error);

/* The fields of a meta_data entry: version 3 has aux besides. */
inline int metaFieldCount(int version)
{
    return version == 3 ? 4 : 3;
}

bool readMetaEntries(const DatasetFile &file, std::vector<MetaEntry> &entries, std::string &error);
/* The columns in id order, without the content of their string tables. */
bool readColumns(const DatasetFile &file, std::vector<ColumnInfo> &columns, std::string &error);
/* The column's string_values value as its bytes, whatever its storage
   class (the column has one: stringsStorage is not NULL). */
bool readStringValues(const DatasetFile &file, const ColumnInfo &column, std::string &value, std::string &error);
/* The data value of the column of that id. */
bool readColumnData(const DatasetFile &file, long long id, std::string &data, std::string &error);

struct LabelSummary {
    long long count = 0;
    long long minimumId = 0;
    long long maximumId = 0;
    bool idsAreIntegers = true;
    /* The file's change counter, read under each of the three statements:
       when they all saw the same, the three facts are of one state of the
       file, the one of that counter. */
    bool oneState = false;
    uint32_t counter = 0;
};
bool summarizeLabels(const DatasetFile &file, LabelSummary &summary, std::string &error);

/* Labels in id order (a NULL one empty and marked), at most limit of them
   (-1: all). */
bool readLabels(const DatasetFile &file, long long limit, TextBlock &labels, std::string &error);

/* The labels of rows first to first + count - 1, by id (first + 1 on), into
   labels (emptied first, its memory kept): false with error when the
   statement fails, and with corrupt set as well when row_data does not hold
   exactly one row of each of those ids. settled, when not null, is a
   summary of row_data already found to count count rows of ids 1 to count. */
bool readLabelRange(const DatasetFile &file, long long first, long long count, TextBlock &labels, bool &corrupt,
                    std::string &error, const LabelSummary *settled = nullptr);

/* The reader's row count rule (common/rules/row_count_rule.h) over what the open
   read: true and the rows (with a note when they were chosen among counts
   the file allows), or false and why the file tells none. */
bool ruleRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns, const LabelSummary &labels,
                  long long &rows, std::string &why, std::string &note);

/* Marks the columns that hold one float per row at that count. */
void markFloatColumns(const DatasetFile &file, std::vector<ColumnInfo> &columns, long long rows);

/* For a file that tells no row count, the count verify checks it against:
   what most of the columns of a fixed width per row and the labels agree on
   (the labels win a tie; without columns, the labels). */
long long likelyRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns, const LabelSummary &labels);

/* How a column's blob holds its rows: as its kind lays them out, or one
   float a row where updateFloatColumn wrote them (version 2). */
KindShape storedShape(int version, const ColumnInfo &column);

/* The name of a meta_data column that is its rowid, for the order of the
   entries: one of rowid, oid, _rowid_ that no column of it hides. */
std::string metaDataOrder(const DatasetFile &file, std::string &error);

/* The name of a ColumnType code of the file's version ("" when unknown). */
const char *columnKindName(int version, long long type);

bool isStringType(int version, long long type);
bool isStr4Type(int version, long long type);

/* The entry with this name (and, version 3, table; version 2, type 1) read
   last; null when there is none. */
const MetaEntry *findEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries, const char *table,
                           const char *name);

/* The label header entry of the version, null when there is none. */
const MetaEntry *labelHeaderEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries);

/* A name as an SQL identifier, between double quotes. */
std::string quotedIdentifier(const std::string &name);

} // namespace strovread

#endif
