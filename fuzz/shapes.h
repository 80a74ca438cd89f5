#ifndef STROV_FUZZ_SHAPES_H
#define STROV_FUZZ_SHAPES_H

/* Shapes a stranger's file may take that random SQL rarely reaches: a
   generated column, a CHECK or a DEFAULT clause, another declared type, a
   field named after the rowid, a journal that is no regular file. The read
   fuzzer gives one to the file it made, with choices read from its input.
   Clauses go in either by rebuilding the table (the rows must then satisfy
   them) or by rewriting its declaration in sqlite_master (they need not). */

#include <sqlite3.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/input.h"

enum Shape {
    noShape,
    generatedColumn,
    checkClause,
    defaultClause,
    declaredType,
    rowidNamedField,
    oddJournal,
    shapeCount,
};

struct ShapeChoice {
    Shape shape = noShape;
    uint32_t table = 0, column = 0, expression = 0, variant = 0;
    std::string name;
};

/* Shape 0 reads nothing, so that inputs made before shapes keep their meaning. */
inline ShapeChoice chooseShape(uint32_t selector, Input &in)
{
    ShapeChoice choice;
    choice.shape = static_cast<Shape>(selector % shapeCount);
    if (choice.shape == noShape) return choice;
    choice.table = in.below(8);
    choice.column = in.below(16);
    choice.expression = in.below(64);
    choice.variant = in.below(16);
    choice.name = in.name();
    return choice;
}

namespace shapes {

/* A name as the libraries write one into a statement: between single
   quotes, which SQLite takes for a name where one must stand. */
inline std::string quoted(const std::string &name)
{
    std::string out = "'";
    for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

/* A name inside an expression, where single quotes would make a text. */
inline std::string identifier(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

inline std::string replaced(std::string text, const std::string &column)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + column.size())) {
        text.replace(at, 1, column);
    }
    return text;
}

/* Expressions over a column (@), cheap and dear: the dear ones are what a
   reader must never evaluate. */
inline std::string expression(uint32_t choice, const std::string &column)
{
    static const char *const expressions[] = {
        "@",
        "length(@)",
        "substr(@, 1, 4)",
        "@ * 2",
        "hex(@)",
        "typeof(@)",
        "@ || @",
        "1 / 0",
        "abs(-9223372036854775807 - 1)",
        "length(zeroblob(1000000))",
        "length(printf('%.*c', 10000000, 'x'))",
        "length(replace(hex(zeroblob(4000000)), '0', 'ab'))",
        "randomblob(8)",
        "@ IS NOT NULL",
        "length(@) < 100000",
        "@ <> 'a'",
        "typeof(@) = 'blob'",
        "@ > 0",
        "'x'",
        "7",
        "x'7800'",
        "-1",
        "zeroblob(4)",
        "'007'",
        "NULL",
    };
    return replaced(expressions[choice % (sizeof expressions / sizeof expressions[0])], column);
}

struct Column {
    std::string name, type;
};

inline std::string tableSql(sqlite3 *db, const std::string &table)
{
    std::string sql;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?;", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
        sql = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return sql;
}

inline std::vector<Column> columnsOf(sqlite3 *db, const std::string &table)
{
    std::vector<Column> columns;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?);", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char *name = sqlite3_column_text(stmt, 0);
            const unsigned char *type = sqlite3_column_text(stmt, 1);
            columns.push_back(Column{name ? reinterpret_cast<const char *>(name) : "",
                                     type ? reinterpret_cast<const char *>(type) : ""});
        }
    }
    sqlite3_finalize(stmt);
    return columns;
}

inline bool run(sqlite3 *db, const std::string &sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

/* The table declared by newSql, with its rows copied over; nothing changes
   when a row does not fit the new declaration. */
inline void rebuild(sqlite3 *db, const std::string &table, const std::vector<Column> &columns,
                    const std::string &newSql)
{
    std::string list;
    for (const Column &c : columns) list += (list.empty() ? "" : ", ") + identifier(c.name);
    run(db, "SAVEPOINT shape;");
    bool done =
        run(db, "ALTER TABLE " + identifier(table) + " RENAME TO strov_fuzz_old;") && run(db, newSql) &&
        run(db, "INSERT INTO " + identifier(table) + " (" + list + ") SELECT " + list + " FROM strov_fuzz_old;") &&
        run(db, "DROP TABLE strov_fuzz_old;");
    if (!done) run(db, "ROLLBACK TO shape;");
    run(db, "RELEASE shape;");
}

/* The declaration replaced without touching a row: what a file written by
   another program may hold. */
inline void rewrite(sqlite3 *db, const std::string &table, const std::string &newSql)
{
    sqlite3_stmt *stmt = nullptr;
    run(db, "PRAGMA writable_schema = ON;");
    if (sqlite3_prepare_v2(db, "UPDATE sqlite_master SET sql = ? WHERE type = 'table' AND name = ?;", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, newSql.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 2, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK) {
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    run(db, "PRAGMA writable_schema = OFF;");
}

/* sql with text added at the end of one column's definition ("name TYPE"
   as declared), or, when that cannot be found, as a clause of the table. */
inline std::string withColumnText(const std::string &sql, const Column &column, const std::string &text,
                                  const std::string &tableClause)
{
    const std::string definition = column.name + " " + column.type;
    size_t at = column.type.empty() ? std::string::npos : sql.find(definition);
    if (at != std::string::npos) return std::string(sql).insert(at + definition.size(), text);
    size_t end = sql.rfind(')');
    if (end == std::string::npos) return sql;
    return std::string(sql).insert(end, tableClause);
}

/* sql with a clause added before its closing parenthesis. */
inline std::string withClause(const std::string &sql, const std::string &clause)
{
    size_t end = sql.rfind(')');
    return end == std::string::npos ? sql : std::string(sql).insert(end, clause);
}

inline std::string withType(const std::string &sql, const Column &column, const std::string &type)
{
    const std::string definition = column.name + " " + column.type;
    size_t at = column.type.empty() ? std::string::npos : sql.find(definition);
    if (at == std::string::npos) return sql;
    return std::string(sql).replace(at + column.name.size() + 1, column.type.size(), type);
}

inline void rowidField(sqlite3 *db, int version, const ShapeChoice &choice)
{
    static const char *const names[] = {"rowid", "oid", "_rowid_", "ROWID"};
    static const char *const values[] = {"id", "id + 1", "-id", "'x' || id", "NULL", "4 - id", "id * 1.5"};
    // Versions 1 and 2 keep column properties in col_data only.
    const std::string table = version == 3 && choice.table % 2 ? "row_data" : "col_data";
    const std::string name = names[choice.variant % 4];
    run(db, "SAVEPOINT shape;");
    bool done = run(db, "ALTER TABLE " + table + " ADD COLUMN " + quoted(name) + ";") &&
                run(db, "UPDATE " + table + " SET " + identifier(name) + " = " + values[choice.expression % 7] + ";");
    if (done && version == 3) {
        done =
            run(db, "INSERT INTO meta_data VALUES (" + quoted(table) + ", 'aux_field', " + quoted(name) + ", NULL);");
    }
    if (!done) run(db, "ROLLBACK TO shape;");
    run(db, "RELEASE shape;");
}

} // namespace shapes

/* Gives the file open on db the chosen shape, when it is one of the schema;
   a shape the file cannot take leaves it as it was. */
inline void applySchemaShape(sqlite3 *db, int version, const ShapeChoice &choice)
{
    using namespace shapes;
    if (choice.shape == noShape || choice.shape == oddJournal) return;
    if (choice.shape == rowidNamedField) {
        rowidField(db, version, choice);
        return;
    }
    static const char *const tables[] = {"col_data", "row_data", "meta_data"};
    const std::string table = tables[choice.table % 3];
    const std::string sql = tableSql(db, table);
    const std::vector<Column> columns = columnsOf(db, table);
    if (sql.empty() || columns.empty()) return;
    const Column &column = columns[choice.column % columns.size()];
    const std::string expr = expression(choice.expression, identifier(column.name));
    std::string newSql;
    switch (choice.shape) {
        case generatedColumn:
            newSql = withClause(sql, ", " + quoted(choice.name) + " AS (" + expr + ")" +
                                         (choice.variant & 1 ? " STORED" : " VIRTUAL"));
            break;
        case checkClause:
            newSql = choice.variant & 1 ? withColumnText(sql, column, " CHECK (" + expr + ")", ", CHECK (" + expr + ")")
                                        : withClause(sql, ", CHECK (" + expr + ")");
            break;
        case defaultClause:
            newSql = choice.variant & 1 ? withClause(sql, ", " + quoted(choice.name) + " DEFAULT (" + expr + ")")
                                        : withColumnText(sql, column, " DEFAULT (" + expr + ")", "");
            break;
        case declaredType: {
            static const char *const types[] = {"INTEGER",
                                                "TEXT",
                                                "REAL",
                                                "NUMERIC",
                                                "",
                                                "BLOB",
                                                "ANY",
                                                "TEXT COLLATE NOCASE",
                                                "INT NOT NULL",
                                                "BLOB UNIQUE",
                                                "TEXT COLLATE RTRIM",
                                                "INT"};
            newSql = withType(sql, column, types[choice.expression % (sizeof types / sizeof types[0])]);
            break;
        }
        default:
            return;
    }
    if (newSql == sql) return;
    if (choice.variant & 2) {
        rewrite(db, table, newSql);
    } else {
        rebuild(db, table, columns, newSql);
    }
}

/* Puts a journal that is no regular file beside the file: a FIFO (whose
   opening blocks until a writer comes), a directory, or a device. */
inline void applyJournalShape(const std::string &journal, const ShapeChoice &choice)
{
    if (choice.shape != oddJournal) return;
    switch (choice.variant % 3) {
        case 0:
            mkfifo(journal.c_str(), 0600);
            break;
        case 1:
            mkdir(journal.c_str(), 0700);
            break;
        default:
            if (symlink("/dev/null", journal.c_str()) != 0) return;
            break;
    }
}

#endif
