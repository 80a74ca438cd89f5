#include "common/rules/schema_rule.h"

#include <stdarg.h>
#include <string.h>

#include "common/rules/sql_tokens.h"
#include "common/rules/statement.h"

namespace {

/* A column as the format declares it: its type and constraint words as its
   CREATE statement spells them ("" for none). */
struct FormatColumn {
    const char *name;
    const char *type;
    const char *constraint;
};

/* The columns a table may have after the format's: aux fields, properties
   and the host's own columns, which the writers' statements never name
   unless the host asks them to; and in versions 2 and 1 the label column of
   row_data, which is the format's own and must be "label TEXT". */
enum AddedColumns {
    noAddedColumns,
    hostColumns,
    hostColumnsAndLabel,
};

struct FormatTable {
    const char *name;
    const FormatColumn *columns;
    int columnCount;
    AddedColumns added;
    bool optional; /* SQLite's own sqlite_sequence */
};

const FormatColumn v3ColData[] = {
    {"id", "INTEGER", "PRIMARY KEY"}, {"name", "TEXT", ""}, {"type", "INT", ""}, {"format", "INT", ""},
    {"string_values", "BLOB", ""},    {"data", "BLOB", ""}};
const FormatColumn v3RowData[] = {{"id", "INTEGER", "PRIMARY KEY"}, {"label", "TEXT", ""}};
const FormatColumn v3MetaData[] = {
    {"table_name", "TEXT", ""}, {"name", "TEXT", ""}, {"value", "TEXT", ""}, {"aux", "BLOB", ""}};

const FormatColumn v2ColData[] = {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"},
                                  {"name", "TEXT", ""},
                                  {"type", "INT", ""},
                                  {"format", "INT", ""},
                                  {"string_values", "BLOB", ""},
                                  {"data", "BLOB", ""}};
const FormatColumn v2RowData[] = {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"}};
const FormatColumn v2MetaData[] = {{"type", "INT", ""}, {"name", "TEXT", ""}, {"value", "TEXT", ""}};

const FormatColumn v1ColData[] = {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"},
                                  {"name", "TEXT", ""},
                                  {"type", "INT", ""},
                                  {"string_format", "INT", ""},
                                  {"string_values", "TEXT", ""},
                                  {"data", "BLOB", ""}};
const FormatColumn v1RowData[] = {{"id", "INT", "PRIMARY KEY"}};
// "( name  TEXT, value, TEXT)": the third column is named TEXT.
const FormatColumn v1MetaData[] = {{"name", "TEXT", ""}, {"value", "", ""}, {"TEXT", "", ""}};

// As SQLite creates it for the first AUTOINCREMENT table.
const FormatColumn sequenceColumns[] = {{"name", "", ""}, {"seq", "", ""}};

#define COLUMNS(list) list, static_cast<int>(sizeof(list) / sizeof(list[0]))

// Versions 2 and 1 are told apart by the columns of meta_data alone, so it
// takes none of the host's.
const FormatTable v3Tables[] = {{"col_data", COLUMNS(v3ColData), hostColumns, false},
                                {"row_data", COLUMNS(v3RowData), hostColumns, false},
                                {"meta_data", COLUMNS(v3MetaData), hostColumns, false}};
const FormatTable v2Tables[] = {{"col_data", COLUMNS(v2ColData), hostColumns, false},
                                {"sqlite_sequence", COLUMNS(sequenceColumns), noAddedColumns, true},
                                {"row_data", COLUMNS(v2RowData), hostColumnsAndLabel, false},
                                {"meta_data", COLUMNS(v2MetaData), noAddedColumns, false}};
const FormatTable v1Tables[] = {{"col_data", COLUMNS(v1ColData), hostColumns, false},
                                {"sqlite_sequence", COLUMNS(sequenceColumns), noAddedColumns, true},
                                {"row_data", COLUMNS(v1RowData), hostColumnsAndLabel, false},
                                {"meta_data", COLUMNS(v1MetaData), noAddedColumns, false}};

const int maximumTables = 4;

struct FormatTables {
    const FormatTable *tables;
    int count;
};

FormatTables formatTables(int version)
{
    if (version == 3) return {v3Tables, 3};
    if (version == 2) return {v2Tables, 4};
    return {v1Tables, 4};
}

const FormatTable *findFormatTable(const FormatTables &format, const char *name)
{
    for (int i = 0; i < format.count; ++i)
        if (sqlite3_stricmp(format.tables[i].name, name) == 0) return &format.tables[i];
    return nullptr;
}

/* Where a check sends its findings; stopped once the sink said so. */
struct Findings {
    SchemaSink sink;
    void *context;
    bool stopped;
};

/* Formats the finding, names whole however long, and passes it on. */
void tell(Findings &findings, SchemaFinding finding, const char *format, ...)
{
    if (findings.stopped) return;
    va_list args;
    va_start(args, format);
    char *text = sqlite3_vmprintf(format, args);
    va_end(args);
    // Without memory for the text the finding still counts, told as such.
    const bool stop = !findings.sink(findings.context, finding, text != nullptr ? text : sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_free(text);
    if (stop) findings.stopped = true;
}

/* One column definition of a CREATE TABLE text, between two top-level
   commas: its name, its declared type (words, maybe with a parenthesized
   size) and its constraints, each a span of the text. */
struct ColumnDefinition {
    SqlToken name;
    const char *typeStart, *typeEnd;
    bool typeHasSize;
    const char *constraintStart, *constraintEnd;
    SqlToken firstConstraint;
    bool tableConstraint;
};

bool startsConstraint(const SqlToken &token)
{
    static const char *const words[] = {"CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
                                        "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
    for (const char *word : words)
        if (isSqlWord(token, word)) return true;
    return false;
}

bool startsTableConstraint(const SqlToken &token)
{
    static const char *const words[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
    for (const char *word : words)
        if (isSqlWord(token, word)) return true;
    return false;
}

/* Reads one definition from *at up to its top-level ',' or ')', which
   *closing receives; false when the text breaks off. */
bool readDefinition(const char **at, ColumnDefinition &definition, SqlToken &closing)
{
    memset(&definition, 0, sizeof definition);
    SqlToken token = nextSqlToken(at);
    definition.name = token;
    definition.tableConstraint = startsTableConstraint(token);
    if (!isSqlName(token)) return false;
    enum { inType, inSize, inConstraints } part = inType;
    int depth = 0;
    definition.typeStart = definition.typeEnd = *at;
    definition.constraintStart = definition.constraintEnd = *at;
    for (;;) {
        const char *before = *at;
        token = nextSqlToken(at);
        if (token.kind == sqlTokenEnd || token.kind == sqlTokenBroken) return false;
        if (depth == 0 && (isSqlPunctuation(token, ',') || isSqlPunctuation(token, ')'))) {
            closing = token;
            return true;
        }
        if (part == inType && token.kind == sqlTokenWord && !startsConstraint(token)) {
            if (definition.typeStart == definition.typeEnd) definition.typeStart = token.start;
            definition.typeEnd = token.start + token.length;
            continue;
        }
        if (part == inType && isSqlPunctuation(token, '(')) {
            part = inSize;
            definition.typeHasSize = true;
        }
        if (part == inSize) {
            if (isSqlPunctuation(token, '(')) ++depth;
            if (isSqlPunctuation(token, ')')) --depth;
            definition.typeEnd = token.start + token.length;
            if (depth == 0) part = inType;
            continue;
        }
        if (part != inConstraints) {
            part = inConstraints;
            definition.firstConstraint = token;
            definition.constraintStart = before;
        }
        if (isSqlPunctuation(token, '(')) ++depth;
        if (isSqlPunctuation(token, ')')) --depth;
        definition.constraintEnd = token.start + token.length;
    }
}

/* The next token of the span [*at, end), or the end. */
SqlToken nextInSpan(const char **at, const char *end)
{
    SqlToken token = nextSqlToken(at);
    if (token.start >= end) token.kind = sqlTokenEnd;
    return token;
}

/* Whether the words of the span are exactly those of expected. */
bool spanHasWords(const char *start, const char *end, const char *expected)
{
    const char *at = start;
    for (;;) {
        SqlToken have = nextInSpan(&at, end);
        SqlToken want = nextSqlToken(&expected);
        if (want.kind == sqlTokenEnd) return have.kind == sqlTokenEnd;
        if (!sameSqlWord(have, want)) return false;
    }
}

/* The constraint that a definition has and the format's does not, or the
   format's that it lacks. */
void tellClause(Findings &findings, const char *table, const char *column, const ColumnDefinition &definition,
                const char *expected)
{
    const char *at = definition.constraintStart;
    const char *end = definition.constraintEnd;
    const char *want = expected;
    SqlToken have;
    for (;;) {
        have = nextInSpan(&at, end);
        SqlToken next = nextSqlToken(&want);
        if (next.kind == sqlTokenEnd || !sameSqlWord(have, next)) break;
    }
    if (have.kind == sqlTokenEnd) {
        tell(findings, schemaRefused, "table %s: column \"%s\" is not declared %s", table, column, expected);
        return;
    }
    if (isSqlWord(have, "CONSTRAINT")) {
        nextInSpan(&at, end); // its name
        SqlToken named = nextInSpan(&at, end);
        if (named.kind != sqlTokenEnd) have = named;
    }
    if (isSqlWord(have, "CHECK")) {
        tell(findings, schemaRefused, "table %s: column \"%s\" has a CHECK constraint", table, column);
    } else if (isSqlWord(have, "DEFAULT")) {
        tell(findings, schemaRefused, "table %s: column \"%s\" has a DEFAULT value", table, column);
    } else if (isSqlWord(have, "COLLATE")) {
        tell(findings, schemaRefused, "table %s: column \"%s\" has a COLLATE clause", table, column);
    } else if (isSqlWord(have, "AS") || isSqlWord(have, "GENERATED")) {
        tell(findings, schemaRefused, "table %s: column \"%s\" is a generated column", table, column);
    } else {
        // The clause by its first words: NOT NULL, PRIMARY KEY, UNIQUE, ...
        size_t length = have.length;
        if (isSqlWord(have, "NOT") || isSqlWord(have, "PRIMARY") || isSqlWord(have, "ON")) {
            SqlToken second = nextInSpan(&at, end);
            if (second.kind == sqlTokenWord) length = static_cast<size_t>(second.start + second.length - have.start);
        }
        if (length > 60) length = 60;
        tell(findings, schemaRefused, "table %s: column \"%s\" has the clause %.*s", table, column,
             static_cast<int>(length), have.start);
    }
}

/* The declared type of a definition, as written (at most 60 bytes). */
void tellType(Findings &findings, const char *table, const char *column, const ColumnDefinition &definition,
              const char *expected)
{
    int length = static_cast<int>(definition.typeEnd - definition.typeStart);
    if (length > 60) length = 60;
    const char *declared = length > 0 ? "declared " : "declared without a type";
    if (*expected == '\0') {
        tell(findings, schemaRefused, "table %s: column \"%s\" is %s%.*s, where the format declares no type", table,
             column, declared, length, definition.typeStart);
    } else {
        tell(findings, schemaRefused, "table %s: column \"%s\" is %s%.*s, not %s", table, column, declared, length,
             definition.typeStart, expected);
    }
}

/* Whether a definition has exactly the format's type and constraint. */
bool checkDefinition(Findings &findings, const char *table, const char *column, const ColumnDefinition &definition,
                     const char *type, const char *constraint)
{
    if (definition.firstConstraint.kind != sqlTokenEnd || *constraint != '\0') {
        bool same = definition.firstConstraint.kind != sqlTokenEnd &&
                    spanHasWords(definition.constraintStart, definition.constraintEnd, constraint);
        if (!same) {
            tellClause(findings, table, column, definition, constraint);
            return false;
        }
    }
    if (definition.typeHasSize || !spanHasWords(definition.typeStart, definition.typeEnd, type)) {
        tellType(findings, table, column, definition, type);
        return false;
    }
    return true;
}

/* What pragma table_xinfo says of a table's next column; the name is
   SQLite's, valid until the next step. */
struct DeclaredColumn {
    bool present;
    const char *name;
    int hidden;
};

int nextDeclaredColumn(sqlite3_stmt *columns, DeclaredColumn &column)
{
    int rc = sqlite3_step(columns);
    column.present = rc == SQLITE_ROW;
    column.name = "";
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_OK : rc;
    const unsigned char *name = sqlite3_column_text(columns, 0);
    if (name != nullptr) column.name = reinterpret_cast<const char *>(name);
    column.hidden = sqlite3_column_int(columns, 1);
    return SQLITE_OK;
}

/* Whether the constant a DEFAULT clause gives starts at *at (in the span to
   end), moving past it: a number with or without its sign, a string, a blob
   literal, NULL, TRUE or FALSE. Anything else is an expression. */
bool readsConstant(const char **at, const char *end)
{
    SqlToken value = nextInSpan(at, end);
    if (isSqlPunctuation(value, '+') || isSqlPunctuation(value, '-')) return nextInSpan(at, end).kind == sqlTokenNumber;
    if (value.kind == sqlTokenNumber || value.kind == sqlTokenString) return true;
    if (isSqlWord(value, "NULL") || isSqlWord(value, "TRUE") || isSqlWord(value, "FALSE")) return true;
    if (isSqlWord(value, "X")) {
        SqlToken bytes = nextInSpan(at, end);
        return bytes.kind == sqlTokenString && bytes.start == value.start + 1;
    }
    return false;
}

/* Whether a column the host added runs nothing and leaves the writers'
   statements storing what they store: any declared type; no CHECK, no
   generated value, no DEFAULT but a constant, no conflict clause (which
   would skip or replace rows the writers insert), no second key. */
bool checkHostColumn(Findings &findings, const char *table, const char *column, const ColumnDefinition &definition)
{
    const char *at = definition.constraintStart;
    const char *end = definition.constraintEnd;
    int depth = 0;
    for (SqlToken token = nextInSpan(&at, end); token.kind != sqlTokenEnd; token = nextInSpan(&at, end)) {
        if (isSqlPunctuation(token, '(')) ++depth;
        if (isSqlPunctuation(token, ')')) --depth;
        if (depth > 0 || token.kind != sqlTokenWord) continue;
        if (isSqlWord(token, "CHECK")) {
            tell(findings, schemaRefused, "table %s: column \"%s\" has a CHECK constraint", table, column);
            return false;
        }
        if (isSqlWord(token, "AS") || isSqlWord(token, "GENERATED")) {
            tell(findings, schemaRefused, "table %s: column \"%s\" is a generated column", table, column);
            return false;
        }
        if (isSqlWord(token, "DEFAULT") && !readsConstant(&at, end)) {
            tell(findings, schemaRefused, "table %s: column \"%s\" has a DEFAULT expression", table, column);
            return false;
        }
        if (isSqlWord(token, "ON") || isSqlWord(token, "PRIMARY")) {
            const char *next = at;
            SqlToken second = nextInSpan(&next, end);
            if (isSqlWord(token, "PRIMARY") || isSqlWord(second, "CONFLICT")) {
                tell(findings, schemaRefused, "table %s: column \"%s\" has the clause %s %.*s", table, column,
                     isSqlWord(token, "ON") ? "ON" : "PRIMARY", static_cast<int>(second.length), second.start);
                return false;
            }
        }
    }
    return true;
}

/* The declaration's head, "CREATE TABLE name (", with at moved past it;
   false once the head has been told refused. */
bool readDeclarationHead(const char **at, const FormatTable &format, const char *table, Findings &findings)
{
    SqlToken token = nextSqlToken(at);
    if (!isSqlWord(token, "CREATE")) {
        tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
        return false;
    }
    token = nextSqlToken(at);
    if (isSqlWord(token, "VIRTUAL")) {
        tell(findings, schemaRefused, "%s is a virtual table, not a table", table);
        return false;
    }
    SqlToken name = nextSqlToken(at);
    SqlToken open = nextSqlToken(at);
    if (!isSqlWord(token, "TABLE") || !namesSqlName(name, format.name) || !isSqlPunctuation(open, '(')) {
        tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
        return false;
    }
    return true;
}

/* Whether nothing follows the columns (from at, just inside their
   parenthesis): WITHOUT ROWID, STRICT or anything else there changes what
   the whole table is, and is told refused. */
bool nothingAfterColumns(const char *at, const char *table, Findings &findings)
{
    for (int depth = 1; depth > 0;) {
        SqlToken token = nextSqlToken(&at);
        if (token.kind == sqlTokenEnd || token.kind == sqlTokenBroken) {
            tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
            return false;
        }
        if (isSqlPunctuation(token, '(')) ++depth;
        if (isSqlPunctuation(token, ')')) --depth;
    }
    SqlToken after = nextSqlToken(&at);
    if (after.kind == sqlTokenEnd) return true;
    if (isSqlWord(after, "WITHOUT")) {
        tell(findings, schemaRefused, "table %s is declared WITHOUT ROWID", table);
    } else if (isSqlWord(after, "STRICT")) {
        tell(findings, schemaRefused, "table %s is declared STRICT", table);
    } else {
        int length = static_cast<int>(after.length > 20 ? 20 : after.length);
        tell(findings, schemaRefused, "table %s: its declaration goes on after its columns (%.*s)", table, length,
             after.start);
    }
    return false;
}

/* Column i (from 0), named column, against what the format has in its
   place: the format's own column, the label or a host's column where the
   table takes them, or nothing. false once it has been told refused. */
bool columnFitsFormat(Findings &findings, const FormatTable &format, const char *table, int i, const char *column,
                      const ColumnDefinition &definition)
{
    if (i < format.columnCount) {
        const FormatColumn &expected = format.columns[i];
        if (!namesSqlName(definition.name, expected.name)) {
            tell(findings, schemaRefused, "table %s: column %d is \"%s\" where the format has \"%s\"", table, i + 1,
                 column, expected.name);
            return false;
        }
        return checkDefinition(findings, table, column, definition, expected.type, expected.constraint);
    }
    if (format.added == noAddedColumns) {
        tell(findings, schemaRefused, "table %s: column \"%s\" is not one the format has", table, column);
        return false;
    }
    if (format.added == hostColumnsAndLabel && sqlite3_stricmp(column, "label") == 0)
        return checkDefinition(findings, table, column, definition, "TEXT", "");
    return checkHostColumn(findings, table, column, definition);
}

/* The declared columns, from at just inside their parenthesis, one by one
   against the columns SQLite reports (hidden ones included) and against the
   format; SQLITE_OK or the failing result. */
int checkDeclaredColumns(sqlite3 *db, const FormatTable &format, const char *table, const char *at, Findings &findings)
{
    Statement columns;
    int rc = columns.prepare(db, "SELECT name, hidden FROM pragma_table_xinfo(?1);");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(columns, 1, table, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return rc;

    int rowKeyNames = 0; // columns named rowid, oid, _rowid_
    SqlToken closing = {sqlTokenEnd, at, 0};
    for (int i = 0;; ++i) {
        ColumnDefinition definition;
        if (!readDefinition(&at, definition, closing)) {
            tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
            return SQLITE_OK;
        }
        if (definition.tableConstraint) {
            int length = static_cast<int>(definition.name.length);
            tell(findings, schemaRefused, "table %s has a table constraint (%.*s)", table, length > 20 ? 20 : length,
                 definition.name.start);
            return SQLITE_OK;
        }
        DeclaredColumn declared;
        if ((rc = nextDeclaredColumn(columns, declared)) != SQLITE_OK) return rc;
        const char *column = declared.name;
        if (!declared.present || !namesSqlName(definition.name, column)) {
            tell(findings, schemaRefused, "table %s: its declaration and its columns differ", table);
            return SQLITE_OK;
        }
        if (declared.hidden != 0) {
            tell(findings, schemaRefused, "table %s: column \"%s\" is a generated column", table, column);
            return SQLITE_OK;
        }
        rowKeyNames += isRowKeyName(column);
        if (!columnFitsFormat(findings, format, table, i, column, definition)) return SQLITE_OK;
        if (isSqlPunctuation(closing, ')')) {
            if (i + 1 < format.columnCount) {
                tell(findings, schemaRefused, "table %s: column \"%s\" is missing", table, format.columns[i + 1].name);
                return SQLITE_OK;
            }
            break;
        }
    }
    DeclaredColumn more;
    if ((rc = nextDeclaredColumn(columns, more)) != SQLITE_OK) return rc;
    if (more.present) {
        tell(findings, schemaRefused, "table %s: its declaration and its columns differ", table);
        return SQLITE_OK;
    }
    // col_data and row_data are ordered by id, their row key under its own
    // name; meta_data's entries have no order but their row key's.
    if (rowKeyNames == 3 && sqlite3_stricmp(table, "meta_data") == 0)
        tell(findings, schemaRefused, "table %s: columns named rowid, oid and _rowid_ hide the order of its rows",
             table);
    return SQLITE_OK;
}

/* Checks a table of the format against its declaration; SQLITE_OK or the
   failing result. */
int checkFormatTable(sqlite3 *db, const FormatTable &format, const char *table, const char *sql, Findings &findings)
{
    const char *at = sql != nullptr ? sql : "";
    if (!readDeclarationHead(&at, format, table, findings)) return SQLITE_OK;
    if (!nothingAfterColumns(at, table, findings)) return SQLITE_OK;
    return checkDeclaredColumns(db, format, table, at, findings);
}

/* Whether SQLite's integrity checks would evaluate SQL a foreign table
   stores: a CHECK constraint or a generated column. */
int foreignTableRunsSql(sqlite3 *db, const char *table, const char *sql, bool *runs)
{
    *runs = false;
    if (declaresVirtualTable(sql)) return SQLITE_OK; // no integrity check reads it
    const char *at = sql != nullptr ? sql : "";
    SqlToken token = nextSqlToken(&at);
    for (; token.kind != sqlTokenEnd && token.kind != sqlTokenBroken; token = nextSqlToken(&at))
        if (isSqlWord(token, "CHECK")) *runs = true;
    if (*runs) return SQLITE_OK;
    Statement generated;
    int rc = generated.prepare(db, "SELECT COUNT(*) FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3);");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(generated, 1, table, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(generated);
    if (rc != SQLITE_ROW) return rc;
    *runs = sqlite3_column_int(generated, 0) > 0;
    return SQLITE_OK;
}

bool builtInCollation(const char *name)
{
    return name != nullptr && (sqlite3_stricmp(name, "BINARY") == 0 || sqlite3_stricmp(name, "NOCASE") == 0 ||
                               sqlite3_stricmp(name, "RTRIM") == 0);
}

/* Checks an index on a table of the format; SQLITE_OK or the failing result. */
int checkIndex(sqlite3 *db, int version, const char *index, const char *table, Findings &findings)
{
    if (version == 1 && strcmp(index, "sqlite_autoindex_row_data_1") == 0 && sqlite3_stricmp(table, "row_data") == 0)
        return SQLITE_OK;
    Statement list;
    // A UNIQUE index evaluates nothing: an insert it refuses fails with
    // SQLite's message, as any failing insert does.
    int rc = list.prepare(db, "SELECT partial FROM pragma_index_list(?1) WHERE name = ?2;");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(list, 1, table, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(list, 2, index, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(list);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (rc == SQLITE_ROW && sqlite3_column_int(list, 0) != 0) {
        tell(findings, schemaRefused, "index %s on %s is partial", index, table);
        return SQLITE_OK;
    }
    Statement keys;
    rc = keys.prepare(db, "SELECT cid, coll FROM pragma_index_xinfo(?1) WHERE key;");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(keys, 1, index, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(keys)) == SQLITE_ROW) {
        if (sqlite3_column_int(keys, 0) == -2) {
            tell(findings, schemaRefused, "index %s on %s indexes an expression", index, table);
            return SQLITE_OK;
        }
        const char *collation = reinterpret_cast<const char *>(sqlite3_column_text(keys, 1));
        if (!builtInCollation(collation)) {
            tell(findings, schemaRefused, "index %s on %s uses the collation %s", index, table,
                 collation != nullptr ? collation : "");
            return SQLITE_OK;
        }
    }
    if (rc != SQLITE_DONE) return rc;
    tell(findings, schemaForeign, "unexpected index %s on %s", index, table);
    return SQLITE_OK;
}

const char *textOf(sqlite3_stmt *stmt, int column)
{
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

} // namespace

bool isRowKeyName(const char *name)
{
    return sqlite3_stricmp(name, "rowid") == 0 || sqlite3_stricmp(name, "oid") == 0 ||
           sqlite3_stricmp(name, "_rowid_") == 0;
}

bool declaresVirtualTable(const char *sql)
{
    const char *at = sql != nullptr ? sql : "";
    SqlToken create = nextSqlToken(&at);
    SqlToken kind = nextSqlToken(&at);
    return isSqlWord(create, "CREATE") && isSqlWord(kind, "VIRTUAL");
}

int checkSchema(sqlite3 *db, int version, SchemaSink sink, void *context)
{
    const FormatTables format = formatTables(version);
    bool seen[maximumTables] = {false, false, false, false};
    Findings findings;
    findings.sink = sink;
    findings.context = context;
    findings.stopped = false;

    Statement objects;
    int rc = objects.prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;");
    if (rc != SQLITE_OK) return rc;
    while (!findings.stopped && (rc = sqlite3_step(objects)) == SQLITE_ROW) {
        const char *type = textOf(objects, 0);
        const char *name = textOf(objects, 1);
        const char *table = textOf(objects, 2);
        const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(objects, 3));
        const FormatTable *own = findFormatTable(format, name);
        rc = SQLITE_OK;
        if (strcmp(type, "table") == 0) {
            if (own != nullptr) {
                seen[own - format.tables] = true;
                rc = checkFormatTable(db, *own, name, sql, findings);
            } else {
                tell(findings, schemaForeign, "unexpected table %s", name);
                bool runs = false;
                rc = foreignTableRunsSql(db, name, sql, &runs);
                if (rc == SQLITE_OK && runs)
                    tell(findings, schemaRunsSql, "table %s has a CHECK constraint or a generated column", name);
            }
        } else if (strcmp(type, "view") == 0 && own != nullptr) {
            seen[own - format.tables] = true;
            tell(findings, schemaRefused, "%s is a view, not a table", name);
        } else if (strcmp(type, "index") == 0 && findFormatTable(format, table) != nullptr) {
            rc = checkIndex(db, version, name, table, findings);
        } else {
            const bool on = *table != '\0' && sqlite3_stricmp(table, name) != 0;
            tell(findings, schemaForeign, "unexpected %s %s%s%s", type, name, on ? " on " : "", on ? table : "");
        }
        if (rc != SQLITE_OK) return rc;
    }
    if (!findings.stopped && rc != SQLITE_DONE) return rc;
    for (int i = 0; i < format.count && !findings.stopped; ++i)
        if (!seen[i] && !format.tables[i].optional)
            tell(findings, schemaMissing, "missing table %s", format.tables[i].name);
    return SQLITE_OK;
}

namespace {

struct ReopenCheck {
    void (*report)(const char *message);
    bool refused;
};

int reportFirstRefusal(void *context, SchemaFinding finding, const char *text)
{
    ReopenCheck *check = static_cast<ReopenCheck *>(context);
    if (finding != schemaRefused) return 1;
    check->report(text);
    check->refused = true;
    return 0;
}

} // namespace

int schemaAllowsReopen(sqlite3 *db, int version, void (*report)(const char *message))
{
    ReopenCheck check = {report, false};
    if (checkSchema(db, version, reportFirstRefusal, &check) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    return !check.refused;
}
