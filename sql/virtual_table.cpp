/* The virtual table "strov": a dataset file's rows, decoded by the reader a
   block of rows at a time.

   Every call here comes from the loading program's SQLite (through
   sqlite3_api); the reader reaches the file through its own read-only
   connection. Rows are numbered from 0 inside, the rowid is the row's number
   from 1. A cursor keeps, per column, the block of decoded rows it read last,
   so that a scan reads each column once, in order, and a rowid range reads
   only its rows. Nothing here lets a C++ exception reach SQLite. */

#include "sql/virtual_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "strovread/strovread.h"

SQLITE_EXTENSION_INIT3

namespace strovsql {

namespace {

/* A column of the table: the labels, or dataset column `index`. */
struct Column {
    bool isLabel = false;
    int64_t index = -1;
    int kind = 0;
    size_t width = 0; // decoded bytes a row
    bool hasStrings = false;
    const char *strings = nullptr;    // the string table, when hasStrings (the file's)
    const int64_t *offsets = nullptr; // set once the table is read
    int64_t stringCount = 0;
};

struct Table {
    sqlite3_vtab base; // first: SQLite hands out this pointer
    strov_file *file = nullptr;
    int64_t rows = 0;
    std::vector<Column> columns;
};

/* The rows first to first + count - 1 of one column, as the reader decodes
   them; labels as their bytes, offsets and NULL flags. */
struct Block {
    int64_t first = 0;
    int64_t count = 0;
    std::vector<unsigned char> values;
    std::string labelBytes;
    std::vector<int64_t> labelOffsets;
    std::vector<unsigned char> labelNulls;
};

struct Cursor {
    sqlite3_vtab_cursor base; // first
    int64_t row = 0;          // the current row, from 0
    int64_t end = 0;          // one past the last row to visit
    int64_t blockBytes = 0;   // the decoded bytes a block of one column may hold
    std::vector<Block> blocks;
};

Table &tableOf(sqlite3_vtab *vtab)
{
    return *reinterpret_cast<Table *>(vtab);
}
Cursor &cursorOf(sqlite3_vtab_cursor *cursor)
{
    return *reinterpret_cast<Cursor *>(cursor);
}

/* A name in double quotes, quotes doubled, for the declaration. */
std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string lowered(std::string name)
{
    for (char &c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

/* The schema argument as written, without the quotes SQL allows around it. */
std::string unquoted(const char *text)
{
    std::string s = text;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.pop_back();
    size_t start = s.find_first_not_of(" \t\n");
    s = start == std::string::npos ? std::string() : s.substr(start);
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"' || s.front() == '`' || s.front() == '[')) {
        const char close = s.front() == '[' ? ']' : s.front();
        if (s.back() == close) {
            std::string inner;
            for (size_t i = 1; i + 1 < s.size(); ++i) {
                inner += s[i];
                if (s[i] == close && close != ']' && i + 2 < s.size() && s[i + 1] == close) ++i;
            }
            return inner;
        }
    }
    return s;
}

const char *declaredType(int kind, bool hasStrings)
{
    switch (kind) {
        case STROV_KIND_BOOL:
        case STROV_KIND_INT32:
            return " INTEGER";
        case STROV_KIND_FLOAT32:
        case STROV_KIND_DOUBLE:
            return " REAL";
        case STROV_KIND_STRING:
        case STROV_KIND_STR4:
            return hasStrings ? " TEXT" : " INTEGER";
        default:
            return "";
    }
}

char *copyMessage(const std::string &message)
{
    return sqlite3_mprintf("%s", message.c_str());
}

/* The CREATE TABLE text SQLite is told: the file's columns, in order. */
std::string declaration(Table &table)
{
    std::vector<std::string> taken;
    std::string sql = "CREATE TABLE x(";
    auto add = [&](std::string name, int64_t number, const char *type) {
        // A name an earlier column has (SQL compares them without case)
        // gets the column's number, until it is new.
        while (std::find(taken.begin(), taken.end(), lowered(name)) != taken.end())
            name += "_" + std::to_string(number);
        taken.push_back(lowered(name));
        if (taken.size() > 1) sql += ", ";
        sql += quoted(name) + type;
    };
    for (const Column &column : table.columns) {
        if (column.isLabel) {
            add("label", 0, " TEXT");
            continue;
        }
        size_t length = 0;
        const char *bytes = strov_column_name(table.file, column.index, &length);
        std::string name = bytes ? std::string(bytes, length) : std::string();
        name = name.substr(0, name.find('\0')); // SQL names end at a NUL
        add(name, column.index + 1, declaredType(column.kind, column.hasStrings));
    }
    // A file of no columns and no labels still has its rows: SQL needs a
    // column to declare, one that SELECT * does not show.
    if (taken.empty()) sql += "\"no columns\" HIDDEN";
    return sql + ")";
}

void destroyTable(Table *table)
{
    if (!table) return;
    strov_close(table->file);
    delete table;
}

/* xCreate and xConnect: opens the file of the schema named by the argument
   (main without one) through the reader and declares its columns. */
int connect(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **message)
{
    *out = nullptr;
    Table *table = nullptr;
    try {
        // argv: the module, the schema holding the table, the table, then
        // the arguments. The eponymous table is main's and takes none.
        const bool eponymous =
            argc == 3 && sqlite3_stricmp(argv[1], "main") == 0 && sqlite3_stricmp(argv[2], argv[0]) == 0;
        if (!eponymous && sqlite3_stricmp(argv[1], "temp") != 0) {
            *message = copyMessage(std::string("strov: create the table in temp (CREATE VIRTUAL TABLE temp.") +
                                   argv[2] + " USING strov(schema)): a table stored in " + argv[1] +
                                   " would change that database's file");
            return SQLITE_ERROR;
        }
        if (argc > 4) {
            *message = copyMessage("strov: one argument, the schema name of the dataset's database");
            return SQLITE_ERROR;
        }
        const std::string schema = argc == 4 ? unquoted(argv[3]) : std::string("main");
        const char *path = sqlite3_db_filename(db, schema.c_str());
        if (!path) {
            *message = copyMessage("strov: no database named \"" + schema + "\"");
            return SQLITE_ERROR;
        }
        // A database SQLite holds in memory under a file's name (memdb, as
        // sqlite3_deserialize makes) has no file of that name to read.
        sqlite3_vfs *vfs = nullptr;
        const bool inMemory = sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_VFS_POINTER, &vfs) == SQLITE_OK &&
                              vfs && vfs->zName && std::strcmp(vfs->zName, "memdb") == 0;
        if (!*path || inMemory) {
            *message = copyMessage("strov: database \"" + schema + "\" has no file (it is temporary or in memory)");
            return SQLITE_ERROR;
        }
        table = new Table();
        std::memset(&table->base, 0, sizeof table->base);
        strov_error error{};
        table->file = strov_open(path, &error);
        if (!table->file) {
            *message = copyMessage(error.message);
            destroyTable(table);
            return SQLITE_ERROR;
        }
        table->rows = strov_row_count(table->file);
        if (strov_has_labels(table->file)) {
            Column label;
            label.isLabel = true;
            table->columns.push_back(label);
        }
        const int64_t count = strov_column_count(table->file);
        for (int64_t k = 0; k < count; ++k) {
            Column column;
            column.index = k;
            column.kind = strov_column_kind(table->file, k);
            column.width = strov_column_element_size(table->file, k);
            column.hasStrings = (column.kind == STROV_KIND_STRING || column.kind == STROV_KIND_STR4) &&
                                strov_column_has_string_table(table->file, k) == 1;
            table->columns.push_back(column);
        }
        int rc = sqlite3_declare_vtab(db, declaration(*table).c_str());
        if (rc != SQLITE_OK) {
            *message = copyMessage(std::string("strov: ") + path + ": " + sqlite3_errmsg(db));
            destroyTable(table);
            return rc;
        }
        *out = &table->base;
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        destroyTable(table);
        return SQLITE_NOMEM;
    } catch (...) {
        destroyTable(table);
        return SQLITE_ERROR;
    }
}

int disconnect(sqlite3_vtab *vtab)
{
    destroyTable(&tableOf(vtab));
    return SQLITE_OK;
}

/* idxNum: which rowid constraints xFilter gets, in this order, and above
   them the number of columns the statement uses. */
enum : int {
    rowidEquals = 1,
    rowidAtLeast = 2,
    rowidAbove = 4,
    rowidAtMost = 8,
    rowidBelow = 16,
    usedShift = 5,
};

int bestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    const Table &table = tableOf(vtab);
    int eq = -1, lower = -1, upper = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (!c.usable || c.iColumn != -1) continue;
        switch (c.op) {
            case SQLITE_INDEX_CONSTRAINT_EQ:
                if (eq < 0) eq = i;
                break;
            case SQLITE_INDEX_CONSTRAINT_GE:
            case SQLITE_INDEX_CONSTRAINT_GT:
                if (lower < 0) lower = i;
                break;
            case SQLITE_INDEX_CONSTRAINT_LE:
            case SQLITE_INDEX_CONSTRAINT_LT:
                if (upper < 0) upper = i;
                break;
            default:
                break;
        }
    }
    // SQLite checks every constraint again on the rows given (omit stays
    // 0): the bounds only need to hold every row that matches.
    int flags = 0, argument = 0;
    double rows = static_cast<double>(std::max<int64_t>(table.rows, 1));
    if (eq >= 0) {
        flags |= rowidEquals;
        info->aConstraintUsage[eq].argvIndex = ++argument;
        rows = 1;
        info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        if (lower >= 0) {
            flags |= info->aConstraint[lower].op == SQLITE_INDEX_CONSTRAINT_GE ? rowidAtLeast : rowidAbove;
            info->aConstraintUsage[lower].argvIndex = ++argument;
            rows /= 4;
        }
        if (upper >= 0) {
            flags |= info->aConstraint[upper].op == SQLITE_INDEX_CONSTRAINT_LE ? rowidAtMost : rowidBelow;
            info->aConstraintUsage[upper].argvIndex = ++argument;
            rows /= 4;
        }
    }
    // colUsed: one bit a column, the last for every column past 62.
    int used = 0;
    const int columns = static_cast<int>(std::min<size_t>(table.columns.size(), 1u << 20));
    for (int k = 0; k < columns; ++k)
        if (info->colUsed & (sqlite3_uint64(1) << std::min(k, 63))) ++used;
    flags |= std::max(used, 1) << usedShift;
    info->idxNum = flags;
    info->estimatedRows = static_cast<sqlite3_int64>(std::max(rows, 1.0));
    info->estimatedCost = rows * (1.0 + 0.1 * used);
    // Rows come in rowid order.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 && !info->aOrderBy[0].desc) info->orderByConsumed = 1;
    return SQLITE_OK;
}

int open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **out)
{
    *out = nullptr;
    try {
        std::unique_ptr<Cursor> cursor(new Cursor());
        std::memset(&cursor->base, 0, sizeof cursor->base);
        cursor->blocks.resize(tableOf(vtab).columns.size());
        *out = &cursor.release()->base;
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int close(sqlite3_vtab_cursor *cursor)
{
    delete &cursorOf(cursor);
    return SQLITE_OK;
}

const int64_t noRow = std::numeric_limits<int64_t>::max() / 2;

/* Narrows [lo, hi] (rowids) by one constraint, op its kind; a value SQL
   compares with no rowid as the constraint asks empties it. */
void narrow(sqlite3_value *value, int op, int64_t &lo, int64_t &hi)
{
    const int type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_NULL) {
        lo = noRow, hi = -noRow; // compared with NULL, nothing matches
        return;
    }
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // Every number sorts before a text or a blob.
        if (op == rowidEquals || op == rowidAtLeast || op == rowidAbove) lo = noRow, hi = -noRow;
        return;
    }
    double d = type == SQLITE_INTEGER ? 0 : sqlite3_value_double(value);
    int64_t floorOf, ceilOf;
    if (type == SQLITE_INTEGER) {
        floorOf = ceilOf = std::max(-noRow, std::min(noRow, static_cast<int64_t>(sqlite3_value_int64(value))));
    } else {
        if (std::isnan(d)) {
            lo = noRow, hi = -noRow;
            return;
        }
        d = std::max(-4.0e18, std::min(4.0e18, d));
        floorOf = static_cast<int64_t>(std::floor(d));
        ceilOf = static_cast<int64_t>(std::ceil(d));
    }
    switch (op) {
        case rowidEquals:
            if (floorOf != ceilOf) {
                lo = noRow, hi = -noRow;
                return;
            }
            lo = std::max(lo, floorOf), hi = std::min(hi, floorOf);
            break;
        case rowidAtLeast:
            lo = std::max(lo, ceilOf);
            break;
        case rowidAbove:
            lo = std::max(lo, floorOf + 1);
            break;
        case rowidAtMost:
            hi = std::min(hi, floorOf);
            break;
        case rowidBelow:
            hi = std::min(hi, ceilOf - 1);
            break;
    }
}

/* The decoded bytes one column's block may hold: a scan reads few large
   blocks; with many columns in use, smaller ones bound the cursor's memory. */
int64_t blockBytesFor(int usedColumns)
{
    const int64_t total = int64_t(64) << 20, most = int64_t(1) << 20, least = int64_t(64) << 10;
    return std::max(least, std::min(most, total / std::max(usedColumns, 1)));
}

int filter(sqlite3_vtab_cursor *base, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    Cursor &cursor = cursorOf(base);
    const Table &table = tableOf(base->pVtab);
    int64_t lo = 1, hi = table.rows;
    int argument = 0;
    for (int op : {rowidEquals, rowidAtLeast, rowidAbove, rowidAtMost, rowidBelow})
        if ((idxNum & op) && argument < argc) narrow(argv[argument++], op, lo, hi);
    lo = std::max<int64_t>(lo, 1);
    hi = std::min(hi, table.rows);
    cursor.row = lo - 1;
    cursor.end = hi >= lo ? hi : lo - 1;
    cursor.blockBytes = blockBytesFor(idxNum >> usedShift);
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor *cursor)
{
    ++cursorOf(cursor).row;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor *cursor)
{
    return cursorOf(cursor).row >= cursorOf(cursor).end;
}

int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *out)
{
    *out = cursorOf(cursor).row + 1;
    return SQLITE_OK;
}

/* Reads rows [cursor.row, cursor.row + count) of column k into its block; 0,
   or the reader's code with *message. */
int loadRows(Table &table, Cursor &cursor, size_t k, int64_t count, std::string &message)
{
    Column &column = table.columns[k];
    Block &block = cursor.blocks[k];
    block.count = 0;
    if (column.isLabel) {
        const char *bytes = nullptr;
        const int64_t *offsets = nullptr;
        const unsigned char *nulls = nullptr;
        int rc = strov_label_rows(table.file, cursor.row, count, &bytes, &offsets, &nulls);
        if (rc != STROV_OK || !offsets || !nulls) {
            message = rc != STROV_OK ? strov_last_error(table.file) : "the labels could not be read";
            return rc != STROV_OK ? rc : STROV_ERROR_CORRUPT;
        }
        // The reader's block lasts until its next call, which another
        // cursor over the same file may make: this cursor keeps a copy.
        block.labelBytes.assign(bytes, static_cast<size_t>(offsets[count]));
        block.labelOffsets.assign(offsets, offsets + count + 1);
        block.labelNulls.assign(nulls, nulls + count);
    } else {
        if (column.hasStrings && !column.offsets) {
            if (strov_column_strings(table.file, column.index, &column.strings, nullptr) != 1 ||
                strov_column_string_offsets(table.file, column.index, &column.offsets) != STROV_OK || !column.offsets) {
                message = strov_last_error(table.file);
                return STROV_ERROR_CORRUPT;
            }
            column.stringCount = strov_column_string_count(table.file, column.index);
        }
        block.values.resize(static_cast<size_t>(count * static_cast<int64_t>(column.width)));
        int rc = strov_read_column_rows(table.file, column.index, cursor.row, count, block.values.data(),
                                        block.values.size());
        if (rc != STROV_OK) {
            message = strov_last_error(table.file);
            return rc;
        }
    }
    block.first = cursor.row;
    block.count = count;
    return STROV_OK;
}

/* A lookup reads at least this many rows (within the file), so that a join
   on consecutive rowids finds most rows in the block of the one before. */
const int64_t readAhead = 256;

/* Reads the block of column k that starts at the cursor's row: the rows the
   cursor has left, at most blockBytes of them. A lookup of few rows reads a
   few more, unless one of those is what the reader refuses. */
int load(Table &table, Cursor &cursor, size_t k, std::string &message)
{
    const Column &column = table.columns[k];
    const int64_t width = column.isLabel ? 16 : std::max<int64_t>(static_cast<int64_t>(column.width), 1);
    const int64_t most = std::max<int64_t>(cursor.blockBytes / width, 1);
    const int64_t count = std::min(cursor.end - cursor.row, most);
    const int64_t ahead = std::min({std::max(count, readAhead), most, table.rows - cursor.row});
    if (ahead > count && loadRows(table, cursor, k, ahead, message) == STROV_OK) return STROV_OK;
    return loadRows(table, cursor, k, count, message);
}

template <typename T>
T valueAt(const Block &block, size_t i)
{
    T value;
    std::memcpy(&value, block.values.data() + i * sizeof(T), sizeof(T));
    return value;
}

/* String k of a column's table; false when the table has no such string. */
bool resultString(sqlite3_context *context, const Column &column, int64_t k)
{
    if (k < 0 || k >= column.stringCount) return false;
    const int64_t begin = column.offsets[k];
    // The table belongs to the file, open as long as the table is.
    sqlite3_result_text(context, column.strings + begin, static_cast<int>(column.offsets[k + 1] - begin - 1),
                        SQLITE_STATIC);
    return true;
}

int columnValue(sqlite3_vtab_cursor *base, sqlite3_context *context, int k)
{
    Cursor &cursor = cursorOf(base);
    Table &table = tableOf(base->pVtab);
    if (k < 0 || static_cast<size_t>(k) >= table.columns.size()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const Column &column = table.columns[static_cast<size_t>(k)];
    const Block &block = cursor.blocks[static_cast<size_t>(k)];
    if (cursor.row < block.first || cursor.row >= block.first + block.count) {
        try {
            std::string message;
            int rc = load(table, cursor, static_cast<size_t>(k), message);
            if (rc == STROV_ERROR_NOMEM) {
                sqlite3_result_error_nomem(context);
                return SQLITE_NOMEM;
            }
            if (rc != STROV_OK) {
                sqlite3_result_error(context, message.c_str(), -1);
                return SQLITE_ERROR;
            }
        } catch (const std::bad_alloc &) {
            sqlite3_result_error_nomem(context);
            return SQLITE_NOMEM;
        } catch (...) {
            sqlite3_result_error(context, "strov: reading the file failed", -1);
            return SQLITE_ERROR;
        }
    }
    const size_t i = static_cast<size_t>(cursor.row - block.first);
    if (column.isLabel) {
        if (block.labelNulls[i]) {
            sqlite3_result_null(context);
        } else {
            const int64_t begin = block.labelOffsets[i];
            sqlite3_result_text(context, block.labelBytes.data() + begin,
                                static_cast<int>(block.labelOffsets[i + 1] - begin - 1), SQLITE_TRANSIENT);
        }
        return SQLITE_OK;
    }
    switch (column.kind) {
        case STROV_KIND_BOOL:
            sqlite3_result_int(context, block.values[i]);
            break;
        case STROV_KIND_INT32: {
            const int32_t v = valueAt<int32_t>(block, i);
            if (v == STROV_MISSING_INT32)
                sqlite3_result_null(context);
            else
                sqlite3_result_int(context, v);
            break;
        }
        case STROV_KIND_FLOAT32: {
            const uint32_t bits = valueAt<uint32_t>(block, i);
            if (bits == STROV_MISSING_FLOAT_BITS)
                sqlite3_result_null(context);
            else
                sqlite3_result_double(context, static_cast<double>(valueAt<float>(block, i)));
            break;
        }
        case STROV_KIND_DOUBLE: {
            const double v = valueAt<double>(block, i);
            if (v == -std::numeric_limits<double>::infinity())
                sqlite3_result_null(context);
            else
                sqlite3_result_double(context, v);
            break;
        }
        case STROV_KIND_STRING:
        case STROV_KIND_STR4: {
            const int64_t code = column.kind == STROV_KIND_STRING ? valueAt<int32_t>(block, i) : block.values[i];
            if (column.kind == STROV_KIND_STRING && code == STROV_MISSING_INT32) {
                sqlite3_result_null(context);
            } else if (!column.hasStrings) {
                sqlite3_result_int64(context, code);
            } else if (!resultString(context, column, code)) {
                // The reader checks every code it hands out; never show one
                // that names no string.
                std::string message = "column " + std::to_string(column.index + 1) + " row " +
                                      std::to_string(cursor.row + 1) + ": code " + std::to_string(code) +
                                      " is outside its table";
                sqlite3_result_error(context, message.c_str(), -1);
                return SQLITE_ERROR;
            }
            break;
        }
        default:
            sqlite3_result_null(context);
            break;
    }
    return SQLITE_OK;
}

sqlite3_module makeModule()
{
    sqlite3_module m;
    std::memset(&m, 0, sizeof m);
    m.iVersion = 1;
    m.xCreate = connect; // the same as xConnect: the table is eponymous
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xDestroy = disconnect;
    m.xOpen = open;
    m.xClose = close;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = columnValue;
    m.xRowid = rowid;
    // No xUpdate: SQLite refuses INSERT, UPDATE and DELETE on the table.
    return m;
}

} // namespace

const sqlite3_module &module()
{
    static const sqlite3_module m = makeModule();
    return m;
}

} // namespace strovsql
