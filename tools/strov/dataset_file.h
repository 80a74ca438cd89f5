#ifndef STROV_TOOL_DATASET_FILE_H
#define STROV_TOOL_DATASET_FILE_H

/* Reading a dataset file of any of the three versions straight through
   SQLite: the tool is a reader of the formats, not of the libraries. */

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace strovtool {

/* Finalizes on every path. */
class Query {
public:
    Query(sqlite3 *db, const std::string &sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    bool ok() const { return statement_ != nullptr; }
    /* True while there is a row; false at the end or on an error. */
    bool next();
    bool failed() const { return failed_; }
    int type(int column) const { return sqlite3_column_type(statement_, column); }
    long long integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const;
    /* The value's bytes whatever its storage class (text without a NUL). */
    std::string bytes(int column) const;
    sqlite3_stmt *statement() const { return statement_; }

private:
    sqlite3_stmt *statement_ = nullptr;
    bool failed_ = false;
};

struct MetaEntry {
    std::string table;  // version 3: table_name
    long long type = 0; // version 2: MetaType
    std::string name;
    bool valueIsNull = false;
    std::string value;
    bool hasAux = false;  // version 3
    std::string aux;
};

struct ColumnInfo {
    long long id = 0;
    std::string name;
    long long type = 0;
    int formatStorage = SQLITE_NULL;
    long long format = 0;
    int dataStorage = SQLITE_NULL;
    long long dataBytes = 0;
    int stringsStorage = SQLITE_NULL;
    std::vector<std::string> strings;  // the string table split at its NULs
    bool stringsEndInNul = true;      // false: bytes after the last NUL
};

struct DatasetFile {
    sqlite3 *db = nullptr;
    std::string path;
    int version = 0;  // 0: not told
    std::string minorVersion;
    std::vector<std::string> tables;            // every table of the file
    std::vector<std::string> extraColumnFields;  // col_data columns after data
    std::vector<std::string> extraRowFields;     // row_data columns beyond the version's own
    bool hasLabelColumn = false;
    ~DatasetFile();
};

/* Opens read-only and tells the version from meta_data. false with error when
   the file cannot be read or is no dataset file of a known version. */
bool openDatasetFile(const std::string &path, DatasetFile &file, std::string &error);

bool hasTable(const DatasetFile &file, const std::string &table);

/* Names and declared types of a table's columns, in order. */
struct TableColumn {
    std::string name;
    std::string declaredType;
    int primaryKey = 0;
};
bool tableColumns(const DatasetFile &file, const std::string &table, std::vector<TableColumn> &columns,
                  std::string &error);

bool readMetaEntries(const DatasetFile &file, std::vector<MetaEntry> &entries, std::string &error);
bool readColumns(const DatasetFile &file, std::vector<ColumnInfo> &columns, std::string &error);
bool readColumnData(const DatasetFile &file, long long id, std::string &data, std::string &error);

struct LabelSummary {
    long long count = 0;
    long long minimumId = 0;
    long long maximumId = 0;
    long long nonNull = 0;
};
bool summarizeLabels(const DatasetFile &file, LabelSummary &summary, std::string &error);

/* Labels in id order (NULL read as ""), at most limit of them (-1: all). */
bool readLabels(const DatasetFile &file, long long limit, std::vector<std::string> &labels, std::string &error);

/* The row count: what most of the columns of a fixed width per row and the
   labels agree on (the labels win a tie; without columns, the labels). */
long long datasetRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns,
                          const LabelSummary &labels);

/* The data length a reader expects of a column of N rows, or -1 when the kind
   does not fix it (version-1 packed booleans) or is unknown. */
long long expectedDataBytes(int version, long long type, long long rows);

/* The name of a ColumnType code of the file's version ("" when unknown). */
const char *columnKindName(int version, long long type);

/* The entry with this name (and, version 3, table; version 2, type 1) read
   last; null when there is none. */
const MetaEntry *findEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries, const char *table,
                           const char *name);

/* The "Row Label Header" or "row_label_header" entry's value, "" if none. */
std::string labelHeader(const DatasetFile &file, const std::vector<MetaEntry> &entries);

}  // namespace strovtool

#endif
