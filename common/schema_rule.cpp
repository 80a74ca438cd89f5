#include "common/schema_rule.h"

#include <stdarg.h>
#include <string.h>

#include "common/sql_tokens.h"
#include "common/sqlite_support.h"

namespace {

/* A column as the format declares it: its type and constraint words as its
   CREATE statement spells them ("" for none). */
struct FormatColumn {
    const char *name;
    const char *type;
    const char *constraint;
};

/* The columns the format's own ALTER TABLE may add after its columns. */
enum AddedColumns {
    noAddedColumns,
    untypedAddedColumns, /* a name and nothing else (aux fields, version-2 properties) */
    textAddedColumns,    /* a name and the type TEXT (version-1 properties) */
    labelAddedColumn,    /* at most one, "label TEXT" */
};

// One table of a version. The columns must appear in the order listed, added says what may follow
// them, and optional keeps checkSchema from reporting the table as missing.
struct FormatTable {
    const char *name;
    const FormatColumn *columns;
    int columnCount;
    AddedColumns added;
    bool optional; /* SQLite's own sqlite_sequence */
};

// The order counts: checkFormatTable compares column i of the CREATE text with entry i here.
const FormatColumn v3ColData[] = {
    {"id", "INTEGER", "PRIMARY KEY"}, {"name", "TEXT", ""}, {"type", "INT", ""}, {"format", "INT", ""},
    {"string_values", "BLOB", ""},    {"data", "BLOB", ""}};
// The label is a column of the format itself here, so version 3 needs no labelAddedColumn as
// versions 2 and 1 do.
const FormatColumn v3RowData[] = {{"id", "INTEGER", "PRIMARY KEY"}, {"label", "TEXT", ""}};
const FormatColumn v3MetaData[] = {
    {"table_name", "TEXT", ""}, {"name", "TEXT", ""}, {"value", "TEXT", ""}, {"aux", "BLOB", ""}};

const FormatColumn v2ColData[] = {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"},
                                  {"name", "TEXT", ""},
                                  {"type", "INT", ""},
                                  {"format", "INT", ""},
                                  {"string_values", "BLOB", ""},
                                  {"data", "BLOB", ""}};
// AUTOINCREMENT here and in col_data makes SQLite create sqlite_sequence, which is why the
// version-2 list has an entry for it.
const FormatColumn v2RowData[] = {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"}};
const FormatColumn v2MetaData[] = {{"type", "INT", ""}, {"name", "TEXT", ""}, {"value", "TEXT", ""}};

const FormatColumn v1ColData[] = {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"},
                                  {"name", "TEXT", ""},
                                  {"type", "INT", ""},
                                  {"string_format", "INT", ""},
                                  {"string_values", "TEXT", ""},
                                  {"data", "BLOB", ""}};
// The type is INT, not INTEGER. SQLite makes only an INTEGER PRIMARY KEY an alias of the rowid, so
// this key gets an index of its own, sqlite_autoindex_row_data_1, which checkIndex lets pass.
const FormatColumn v1RowData[] = {{"id", "INT", "PRIMARY KEY"}};
// "( name  TEXT, value, TEXT)": the third column is named TEXT.
const FormatColumn v1MetaData[] = {{"name", "TEXT", ""}, {"value", "", ""}, {"TEXT", "", ""}};

// As SQLite creates it for the first AUTOINCREMENT table.
const FormatColumn sequenceColumns[] = {{"name", "", ""}, {"seq", "", ""}};

// Expands to two initializers, the pointer and the element count, for the columns and columnCount
// fields. It needs a real array: sizeof on a pointer would give a wrong count.
#define COLUMNS(list) list, static_cast<int>(sizeof(list) / sizeof(list[0]))

// The position of a table in its list is also its index in checkSchema's seen array, and missing
// tables are reported in this order.
const FormatTable v3Tables[] = {{"col_data", COLUMNS(v3ColData), untypedAddedColumns, false},
                                {"row_data", COLUMNS(v3RowData), untypedAddedColumns, false},
                                {"meta_data", COLUMNS(v3MetaData), untypedAddedColumns, false}};
// Version 3 declares no AUTOINCREMENT, so only this list and version 1's know sqlite_sequence. It
// is optional because a file may lack it without breaking the format.
const FormatTable v2Tables[] = {{"col_data", COLUMNS(v2ColData), untypedAddedColumns, false},
                                {"sqlite_sequence", COLUMNS(sequenceColumns), noAddedColumns, true},
                                {"row_data", COLUMNS(v2RowData), labelAddedColumn, false},
                                {"meta_data", COLUMNS(v2MetaData), noAddedColumns, false}};
const FormatTable v1Tables[] = {{"col_data", COLUMNS(v1ColData), textAddedColumns, false},
                                {"sqlite_sequence", COLUMNS(sequenceColumns), noAddedColumns, true},
                                {"row_data", COLUMNS(v1RowData), labelAddedColumn, false},
                                {"meta_data", COLUMNS(v1MetaData), noAddedColumns, false}};

// Sizes the seen array of checkSchema, so it must not be less than the largest count formatTables
// returns; a longer table list needs this raised with it.
const int maximumTables = 4;

// SQLite's names of a table's row key, which a column of that name hides.
const char *const rowKeys[] = {"rowid", "oid", "_rowid_"};

struct FormatTables {
    const FormatTable *tables;
    int count;
};

// The counts are written by hand and must match the lengths of the arrays above. Whatever is
// neither 3 nor 2 is checked as version 1.
FormatTables formatTables(int version)
{
    if (version == 3) return {v3Tables, 3};
    if (version == 2) return {v2Tables, 4};
    return {v1Tables, 4};
}

// Ignores letter case, as SQLite does for table names. The result points into the version's array,
// which lets checkSchema get the table's index by subtraction; null means that the format has no
// such table.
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
    // Reused by each finding, so a sink that wants to keep a text has to copy it.
    char text[480];
};

/* Formats the finding into findings.text and passes it on. */
void tell(Findings &findings, SchemaFinding finding, const char *format, ...)
{
    // Checked here so that callers may go on telling after a stop without testing for it: the sink
    // is not called again.
    if (findings.stopped) return;
    va_list args;
    va_start(args, format);
    // Cuts a text that does not fit in the 480 bytes and still terminates it, so long names from
    // the file cannot overrun the buffer.
    sqlite3_vsnprintf(sizeof findings.text, findings.text, format, args);
    va_end(args);
    if (!findings.sink(findings.context, finding, findings.text)) findings.stopped = true;
}

/* One column definition of a CREATE TABLE text, between two top-level
   commas: its name, its declared type (words, maybe with a parenthesized
   size) and its constraints, each a span of the text. */
struct ColumnDefinition {
    SqlToken name;
    // Equal pointers mean that no type is declared; the same holds for the constraint span below.
    const char *typeStart, *typeEnd;
    // Set by any parenthesis in the type. No type of the format has a size, so checkDefinition
    // refuses on this flag alone.
    bool typeHasSize;
    const char *constraintStart, *constraintEnd;
    SqlToken firstConstraint;
    bool tableConstraint;
};

// The words that end a declared type. SQLite takes nearly any run of words as a type, so only such
// a list can tell where the constraints begin: in "id INTEGER PRIMARY KEY" the type stops before
// PRIMARY.
bool startsConstraint(const SqlToken &token)
{
    static const char *const words[] = {"CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
                                        "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
    for (const char *word : words)
        if (isSqlWord(token, word)) return true;
    return false;
}

// Tests the first token of a definition, where a column would have its name, to tell a table
// constraint from a column.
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
    // The definition is read in three parts. For "price DECIMAL(10, 2) NOT NULL," the word DECIMAL
    // opens the type, "(" moves to inSize with depth 1, the comma inside is not a separator at
    // that depth, and ")" returns to inType with the type span ending after it. NOT then starts
    // the constraints, and the last comma, at depth 0, becomes closing.
    enum { inType, inSize, inConstraints } part = inType;
    int depth = 0;
    // Both spans start empty but point into the text, so spanHasWords can read them even when the
    // definition has neither type nor constraint.
    definition.typeStart = definition.typeEnd = *at;
    definition.constraintStart = definition.constraintEnd = *at;
    for (;;) {
        // Kept because the constraint span starts where its first token was looked for. Space or
        // comments before that token do no harm, as the span is read token by token.
        const char *before = *at;
        token = nextSqlToken(at);
        if (token.kind == sqlTokenEnd || token.kind == sqlTokenBroken) return false;
        if (depth == 0 && (isSqlPunctuation(token, ',') || isSqlPunctuation(token, ')'))) {
            closing = token;
            return true;
        }
        // The type span starts at the first word itself, not before it, since tellType prints the
        // bytes as they stand.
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
            // Words after the size still belong to the type until a constraint word comes.
            if (depth == 0) part = inType;
            continue;
        }
        // Whatever is neither a type word nor a size starts the constraints, so an unexpected
        // token lands in a span that is compared with the format and is not skipped.
        if (part != inConstraints) {
            part = inConstraints;
            definition.firstConstraint = token;
            definition.constraintStart = before;
        }
        // Keeps commas and parentheses inside an expression, such as CHECK (a IN (1, 2)), from
        // ending the definition.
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
    // Skips the words both sides share, leaving in have the first one that differs. With "PRIMARY
    // KEY AUTOINCREMENT" in the file and "PRIMARY KEY" expected, have is AUTOINCREMENT; the other
    // way round it is the end of the span, and the next branch names what is lacking.
    for (;;) {
        have = nextInSpan(&at, end);
        SqlToken next = nextSqlToken(&want);
        if (next.kind == sqlTokenEnd || !sameSqlWord(have, next)) break;
    }
    if (have.kind == sqlTokenEnd) {
        tell(findings, schemaRefused, "table %s: column \"%s\" is not declared %s", table, column, expected);
        return;
    }
    // A named constraint says nothing by its first word, so the name is skipped and the clause
    // after it is reported. If nothing follows, CONSTRAINT itself is reported.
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
        // These words mean little alone, so the next word is added. The length runs from the start
        // of the first to the end of the second and so includes what the file has between them.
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
    // With no type the length is 0 and %.*s prints nothing, which gives "is declared without a
    // type, not TEXT"; with one it gives "is declared INT, not INTEGER".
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
    // With neither side having a constraint there is nothing to compare. If only one side has one,
    // same comes out false and tellClause says which side it is.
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

/* What pragma table_xinfo says of a table's next column. */
struct DeclaredColumn {
    bool present;
    // A copy, because the text SQLite returns for a column is valid only until the statement's
    // next step.
    char name[128];
    int hidden;
};

// Running out of columns is not a failure: it returns SQLITE_OK with present false, and only a
// real error comes back as another code. The caller must look at both.
int nextDeclaredColumn(sqlite3_stmt *columns, DeclaredColumn &column)
{
    int rc = sqlite3_step(columns);
    column.present = rc == SQLITE_ROW;
    column.name[0] = '\0';
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_OK : rc;
    const unsigned char *name = sqlite3_column_text(columns, 0);
    sqlite3_snprintf(sizeof column.name, column.name, "%s",
                     name != nullptr ? reinterpret_cast<const char *>(name) : "");
    column.hidden = sqlite3_column_int(columns, 1);
    return SQLITE_OK;
}

/* Checks a table of the format against its declaration; SQLITE_OK or the
   failing result. */
int checkFormatTable(sqlite3 *db, int version, const FormatTable &format, const char *table, const char *sql,
                     Findings &findings)
{
    const char *at = sql != nullptr ? sql : "";
    SqlToken token = nextSqlToken(&at);
    if (!isSqlWord(token, "CREATE")) {
        tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
        return SQLITE_OK;
    }
    token = nextSqlToken(&at);
    if (isSqlWord(token, "VIRTUAL")) {
        tell(findings, schemaRefused, "%s is a virtual table, not a table", table);
        return SQLITE_OK;
    }
    // SQLite stores the statement with TEMP, IF NOT EXISTS and a schema name removed, so the name
    // directly follows TABLE and the column list directly follows the name.
    SqlToken name = nextSqlToken(&at);
    SqlToken open = nextSqlToken(&at);
    if (!isSqlWord(token, "TABLE") || !namesSqlName(name, format.name) || !isSqlPunctuation(open, '(')) {
        tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
        return SQLITE_OK;
    }

    // What follows the columns first: it changes what the whole table is.
    const char *scan = at;
    // Works on a copy of the position, as the column loop below starts again from at. The depth
    // begins at 1 because the opening parenthesis has been read already.
    for (int depth = 1; depth > 0;) {
        token = nextSqlToken(&scan);
        if (token.kind == sqlTokenEnd || token.kind == sqlTokenBroken) {
            tell(findings, schemaRefused, "table %s: its declaration cannot be read", table);
            return SQLITE_OK;
        }
        if (isSqlPunctuation(token, '(')) ++depth;
        if (isSqlPunctuation(token, ')')) --depth;
    }
    SqlToken after = nextSqlToken(&scan);
    if (after.kind != sqlTokenEnd) {
        if (isSqlWord(after, "WITHOUT")) {
            tell(findings, schemaRefused, "table %s is declared WITHOUT ROWID", table);
        } else if (isSqlWord(after, "STRICT")) {
            tell(findings, schemaRefused, "table %s is declared STRICT", table);
        } else {
            int length = static_cast<int>(after.length > 20 ? 20 : after.length);
            tell(findings, schemaRefused, "table %s: its declaration goes on after its columns (%.*s)", table, length,
                 after.start);
        }
        return SQLITE_OK;
    }

    Statement columns;
    int rc = columns.prepare(db, "SELECT name, hidden FROM pragma_table_xinfo(?1);");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(columns, 1, table, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return rc;

    // Column names in a table are unique, so a count of 3 means that each of the three names is
    // taken.
    int rowKeyNames = 0; // version 3's meta_data: columns named rowid, oid, _rowid_
    int added = 0;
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
        for (const char *key : rowKeys) rowKeyNames += sqlite3_stricmp(column, key) == 0;
        if (i < format.columnCount) {
            const FormatColumn &expected = format.columns[i];
            if (!namesSqlName(definition.name, expected.name)) {
                tell(findings, schemaRefused, "table %s: column %d is \"%s\" where the format has \"%s\"", table, i + 1,
                     column, expected.name);
                return SQLITE_OK;
            }
            if (!checkDefinition(findings, table, column, definition, expected.type, expected.constraint))
                return SQLITE_OK;
        } else {
            ++added;
            const bool label = format.added == labelAddedColumn;
            // A label column must be the first added one and bear that name, so a second added
            // column is refused whatever it is called.
            if (format.added == noAddedColumns || (label && (added > 1 || !namesSqlName(definition.name, "label")))) {
                tell(findings, schemaRefused, "table %s: column \"%s\" is not one the format has", table, column);
                return SQLITE_OK;
            }
            const char *type = format.added == untypedAddedColumns ? "" : "TEXT";
            if (!checkDefinition(findings, table, column, definition, type, "")) return SQLITE_OK;
        }
        if (isSqlPunctuation(closing, ')')) {
            // The list ended too early; the first column not reached is named. If version 2's
            // col_data stops after format, i is 3 and entry 4, string_values, is reported.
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
    // One free name is enough to reach the row key, so up to two of them may be used for aux
    // fields. In versions 2 and 1 meta_data takes no added columns, so the question does not arise
    // there.
    if (version == 3 && rowKeyNames == 3)
        tell(findings, schemaRefused, "table %s: columns named rowid, oid and _rowid_ hide the order of its rows",
             table);
    return SQLITE_OK;
}

/* Whether SQLite's integrity checks would evaluate SQL a foreign table
   stores: a CHECK constraint or a generated column. */
int foreignTableRunsSql(sqlite3 *db, const char *table, const char *sql, bool *runs)
{
    *runs = false;
    if (declaresVirtualTable(sql)) return SQLITE_OK; // no integrity check reads it
    const char *at = sql != nullptr ? sql : "";
    SqlToken token = nextSqlToken(&at);
    // Looks for the word at any depth, since a CHECK may stand in a column or after the columns.
    for (; token.kind != sqlTokenEnd && token.kind != sqlTokenBroken; token = nextSqlToken(&at))
        if (isSqlWord(token, "CHECK")) *runs = true;
    if (*runs) return SQLITE_OK;
    Statement generated;
    // Generated columns are asked of SQLite, where 2 marks a virtual and 3 a stored one. COUNT(*)
    // gives one row, so anything but SQLITE_ROW from the step is a failure.
    int rc = generated.prepare(db, "SELECT COUNT(*) FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3);");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(generated, 1, table, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(generated);
    if (rc != SQLITE_ROW) return rc;
    *runs = sqlite3_column_int(generated, 0) > 0;
    return SQLITE_OK;
}

// Any other collation is a function some program has to register on its connection. A null name
// counts as not built in.
bool builtInCollation(const char *name)
{
    return name != nullptr && (sqlite3_stricmp(name, "BINARY") == 0 || sqlite3_stricmp(name, "NOCASE") == 0 ||
                               sqlite3_stricmp(name, "RTRIM") == 0);
}

/* Checks an index on a table of the format; SQLITE_OK or the failing result. */
int checkIndex(sqlite3 *db, int version, const char *index, const char *table, Findings &findings)
{
    // The index behind version 1's "id INT PRIMARY KEY" is itself unique, so it has to be accepted
    // before the UNIQUE test below, and without a finding.
    if (version == 1 && strcmp(index, "sqlite_autoindex_row_data_1") == 0 && sqlite3_stricmp(table, "row_data") == 0)
        return SQLITE_OK;
    Statement list;
    int rc = list.prepare(db, "SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2;");
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(list, 1, table, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(list, 2, index, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(list);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (rc == SQLITE_ROW && sqlite3_column_int(list, 0) != 0) {
        tell(findings, schemaRefused, "index %s on %s is UNIQUE", index, table);
        return SQLITE_OK;
    }
    if (rc == SQLITE_ROW && sqlite3_column_int(list, 1) != 0) {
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
    // An index that passes is still not part of the format. It is told as foreign, which does not
    // stop a reopen.
    tell(findings, schemaForeign, "unexpected index %s on %s", index, table);
    return SQLITE_OK;
}

// Turns SQL NULL into "", so the result can go to strcmp and %s. The pointer holds only until the
// statement's next step.
const char *textOf(sqlite3_stmt *stmt, int column)
{
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

} // namespace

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
    findings.text[0] = '\0';

    Statement objects;
    int rc = objects.prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;");
    if (rc != SQLITE_OK) return rc;
    // The stop is tested before the step, so nothing more is read once the sink has declined.
    while (!findings.stopped && (rc = sqlite3_step(objects)) == SQLITE_ROW) {
        const char *type = textOf(objects, 0);
        const char *name = textOf(objects, 1);
        const char *table = textOf(objects, 2);
        // Read without textOf: the functions that get it take null themselves.
        const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(objects, 3));
        const FormatTable *own = findFormatTable(format, name);
        // rc still holds SQLITE_ROW from the step. Without this reset, the branches that run no
        // query would return it as a failure below.
        rc = SQLITE_OK;
        if (strcmp(type, "table") == 0) {
            if (own != nullptr) {
                seen[own - format.tables] = true;
                rc = checkFormatTable(db, version, *own, name, sql, findings);
            } else {
                tell(findings, schemaForeign, "unexpected table %s", name);
                bool runs = false;
                rc = foreignTableRunsSql(db, name, sql, &runs);
                if (rc == SQLITE_OK && runs)
                    tell(findings, schemaRunsSql, "table %s has a CHECK constraint or a generated column", name);
            }
        } else if (strcmp(type, "view") == 0 && own != nullptr) {
            // Marks the name as met, so a view in a table's place is not reported as missing too.
            seen[own - format.tables] = true;
            tell(findings, schemaRefused, "%s is a view, not a table", name);
        } else if (strcmp(type, "index") == 0 && findFormatTable(format, table) != nullptr) {
            rc = checkIndex(db, version, name, table, findings);
        } else {
            // For tables and views tbl_name equals the name and is left out; an index or trigger
            // gives a text such as "unexpected trigger t on col_data".
            const bool on = *table != '\0' && sqlite3_stricmp(table, name) != 0;
            tell(findings, schemaForeign, "unexpected %s %s%s%s", type, name, on ? " on " : "", on ? table : "");
        }
        if (rc != SQLITE_OK) return rc;
    }
    // After a stop rc is whatever the last object left, which is no error; otherwise only
    // SQLITE_DONE means that the schema was read to its end.
    if (!findings.stopped && rc != SQLITE_DONE) return rc;
    for (int i = 0; i < format.count && !findings.stopped; ++i)
        if (!seen[i] && !format.tables[i].optional)
            tell(findings, schemaMissing, "missing table %s", format.tables[i].name);
    return SQLITE_OK;
}

namespace {

// Carries the refusal out of the sink, since checkSchema returns SQLITE_OK both for a full walk
// and for one the sink stopped.
struct ReopenCheck {
    void (*report)(const char *message);
    bool refused;
};

// Passes over missing, foreign and SQL-running findings by returning 1; the first refusal is
// reported and ends the walk, so at most one message goes out.
int reportFirstRefusal(void *context, SchemaFinding finding, const char *text)
{
    ReopenCheck *check = static_cast<ReopenCheck *>(context);
    if (finding != schemaRefused) return 1;
    check->report(text);
    check->refused = true;
    return 0;
}

} // namespace

// Calls report without testing it, so it must not be null.
int schemaAllowsReopen(sqlite3 *db, int version, void (*report)(const char *message))
{
    ReopenCheck check = {report, false};
    if (checkSchema(db, version, reportFirstRefusal, &check) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    return !check.refused;
}
