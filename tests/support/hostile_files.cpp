/*
 * Lists ways in which a dataset file can depart from its format, and applies the schema departures
 * to a file. Each case pairs a label with the SQL or declaration edits that produce it and the
 * message that belongs to it, if it has one. schemasFor picks the cases of one format version, and
 * buildSchema carries out one case on a file that already holds the format's tables. caseName
 * turns a label into an identifier. The lists are function statics, built on the first call and
 * shared read-only by later ones.
 */
#include "tests/support/hostile_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/support/fixtures.h"

namespace strovtest {

namespace {

// Version n is bit n of a case's versions, the bit schemasFor tests: v1 | v2 is 6, so such a case
// is kept for versions 1 and 2 and dropped for 3.
const unsigned v1 = 1u << 1, v2 = 1u << 2, v3 = 1u << 3;

// An expression that takes about a second and 300 MB each time it runs.
#define SLOW "length(printf('%.*c', 300000000, 'x'))"

// Fills an edit slot that does nothing: buildSchema skips an edit whose from is null.
const DeclarationEdit none = {nullptr, nullptr};

} // namespace

const std::vector<HostileRows> &hostileRows()
{
    // The messages presuppose a file of 8 rows with ids 1 to 8, whose column "first" holds 32
    // bytes. Inserting id 32 makes 9 rows with ids up to 32, and the 997 appended labels make
    // 1005. The shift is by 10 because a smaller one, such as 1, could collide with the next id
    // halfway through the UPDATE. The last member is true for the cases whose ids do not run from
    // 1 to the row count, false for those where only the number of labels changes.
    static const std::vector<HostileRows> cases = {
        {"a gap before id 32", "INSERT INTO row_data (id, label) VALUES (32, 'x');",
         "row_data ids run from 1 to 32, not 1 to 9", true},
        {"one id of 50,000,000", "INSERT INTO row_data (id, label) VALUES (50000000, 'x');",
         "row_data ids run from 1 to 50000000, not 1 to 9", true},
        {"a gap", "DELETE FROM row_data WHERE id = 2;", "row_data ids run from 1 to 8, not 1 to 7", true},
        {"ids not from 1", "DELETE FROM row_data WHERE id = 1;", "row_data ids run from 2 to 8, not 1 to 7", true},
        {"ids shifted", "UPDATE row_data SET id = id + 10;", "row_data ids run from 11 to 18, not 1 to 8", true},
        {"one label more than the columns hold", "INSERT INTO row_data (label) VALUES ('x');",
         "row_data holds 9 rows but column \"first\" holds 32 bytes, too few for 9", false},
        {"labels appended without a gap",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 997) "
         "INSERT INTO row_data (label) SELECT 'x' || i FROM n;",
         "row_data holds 1005 rows but column \"first\" holds 32 bytes, too few for 1005", false},
        {"fewer labels than the columns hold", "DELETE FROM row_data WHERE id > 5;", nullptr, false},
    };
    return cases;
}

// A case works in one of two ways: it names a table and edits that table's CREATE text, or it
// leaves the table null and gives SQL to run. The edits are needed where ALTER TABLE cannot do the
// job, as for changing an existing column's declaration or adding a STORED column to a table with
// rows.
const std::vector<HostileSchema> &refusedSchemas()
{
    // Some cases need two edits. SQLite rejects AUTOINCREMENT on a DESC key and on a WITHOUT ROWID
    // table, so the word has to go as well. The DESC case covers two spellings of the key, with
    // AUTOINCREMENT or with a comma right after PRIMARY KEY; whichever is absent is passed over.
    // The views select everything from the renamed table, so the rows still read the same and only
    // the kind of object differs. Hiding meta_data's row key takes all three names, because any
    // one left free still reaches it.
    static const std::vector<HostileSchema> cases = {
        {"a virtual generated column",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE col_data ADD COLUMN g AS (" SLOW ") VIRTUAL;",
         "table col_data: column \"g\" is a generated column"},
        {"a stored generated column",
         allVersions,
         "col_data",
         {{"data BLOB", "data BLOB, g INT AS (length(data)) STORED"}, none},
         nullptr,
         "table col_data: column \"g\" is a generated column"},
        {"a generated column in meta_data",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE meta_data ADD COLUMN g AS (" SLOW ") VIRTUAL;",
         "table meta_data: column \"g\" is a generated column"},
        {"a CHECK constraint",
         allVersions,
         "col_data",
         {{"name TEXT", "name TEXT CHECK (length(name) < 1000)"}, none},
         nullptr,
         "table col_data: column \"name\" has a CHECK constraint"},
        {"a DEFAULT expression on an added column",
         allVersions,
         "col_data",
         {{")", ", w DEFAULT (random()))"}, none},
         nullptr,
         "table col_data: column \"w\" has a DEFAULT expression"},
        {"a DEFAULT on a column of the format",
         allVersions,
         "col_data",
         {{"name TEXT", "name TEXT DEFAULT 'x'"}, none},
         nullptr,
         "table col_data: column \"name\" has a DEFAULT value"},
        {"a CHECK on an added column",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE col_data ADD COLUMN w CHECK (w IS NULL);",
         "table col_data: column \"w\" has a CHECK constraint"},
        // IGNORE would skip the writers' inserts and REPLACE delete rows.
        {"a conflict clause on an added column",
         allVersions,
         "col_data",
         {{")", ", w TEXT NOT NULL ON CONFLICT IGNORE DEFAULT 'x')"}, none},
         nullptr,
         "table col_data: column \"w\" has the clause ON CONFLICT"},
        {"label INTEGER",
         allVersions,
         "row_data",
         {{"label TEXT", "label INTEGER"}, none},
         nullptr,
         "table row_data: column \"label\" is declared INTEGER, not TEXT"},
        {"a COLLATE clause",
         allVersions,
         "col_data",
         {{"name TEXT", "name TEXT COLLATE NOCASE"}, none},
         nullptr,
         "table col_data: column \"name\" has a COLLATE clause"},
        {"name INTEGER",
         allVersions,
         "col_data",
         {{"name TEXT", "name INTEGER"}, none},
         nullptr,
         "table col_data: column \"name\" is declared INTEGER, not TEXT"},
        {"type TEXT",
         allVersions,
         "col_data",
         {{"type INT", "type TEXT"}, none},
         nullptr,
         "table col_data: column \"type\" is declared TEXT, not INT"},
        {"UNIQUE ON CONFLICT IGNORE",
         allVersions,
         "col_data",
         {{"name TEXT", "name TEXT UNIQUE ON CONFLICT IGNORE"}, none},
         nullptr,
         "table col_data: column \"name\" has the clause UNIQUE"},
        {"NOT NULL",
         allVersions,
         "row_data",
         {{"label TEXT", "label TEXT NOT NULL"}, none},
         nullptr,
         "table row_data: column \"label\" has the clause NOT NULL"},
        {"REFERENCES",
         allVersions,
         "col_data",
         {{"type INT", "type INT REFERENCES other"}, none},
         nullptr,
         "table col_data: column \"type\" has the clause REFERENCES"},
        {"a table constraint",
         allVersions,
         "col_data",
         {{")", ", CHECK (type >= 0))"}, none},
         nullptr,
         "table col_data has a table constraint (CHECK)"},
        {"a DESC key",
         allVersions,
         "col_data",
         {{"PRIMARY KEY AUTOINCREMENT", "PRIMARY KEY DESC"}, {"PRIMARY KEY,", "PRIMARY KEY DESC,"}},
         nullptr,
         "table col_data: column \"id\" has the clause DESC"},
        {"WITHOUT ROWID",
         allVersions,
         "row_data",
         {{" AUTOINCREMENT", ""}, {"", " WITHOUT ROWID"}},
         nullptr,
         "table row_data is declared WITHOUT ROWID"},
        // STRICT needs a type for every column: aux fields have none.
        {"STRICT", v1 | v2, "row_data", {{"", " STRICT"}, none}, nullptr, "table row_data is declared STRICT"},
        {"STRICT meta_data", v3, "meta_data", {{"", " STRICT"}, none}, nullptr, "table meta_data is declared STRICT"},
        {"an expression index",
         allVersions,
         nullptr,
         {none, none},
         "CREATE INDEX hostile ON col_data(length(name));",
         "index hostile on col_data indexes an expression"},
        {"a partial index",
         allVersions,
         nullptr,
         {none, none},
         "CREATE INDEX hostile ON col_data(name) WHERE type > 0;",
         "index hostile on col_data is partial"},
        {"a view as row_data",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE row_data RENAME TO hostile_rows; CREATE VIEW row_data AS SELECT * FROM hostile_rows;",
         "row_data is a view, not a table"},
        {"a view as col_data",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE col_data RENAME TO hostile_store; CREATE VIEW col_data AS SELECT * FROM hostile_store;",
         "col_data is a view, not a table"},
        {"a virtual table as row_data",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE row_data RENAME TO hostile_rows; CREATE VIRTUAL TABLE row_data USING fts5(label);",
         "row_data is a virtual table, not a table"},
        {"meta_data's row key hidden",
         v3,
         nullptr,
         {none, none},
         "ALTER TABLE meta_data ADD COLUMN rowid; ALTER TABLE meta_data ADD COLUMN oid; "
         "ALTER TABLE meta_data ADD COLUMN _rowid_;",
         "table meta_data: columns named rowid, oid and _rowid_ hide the order of its rows"},
    };
    return cases;
}

const std::vector<HostileSchema> &acceptedSchemas()
{
    // The message names an added index, trigger or table and is null for changes within the
    // format's own tables. A CHECK is accepted here on the separate table extra, while
    // refusedSchemas has it on col_data. In the last case the columns named rowid, oid and _rowid_
    // hold -id, so sorting ids 1, 2, 3 by any of these names would give 3, 2, 1 and reveal a
    // reader that does not sort by id.
    static const std::vector<HostileSchema> cases = {
        {"a plain index",
         allVersions,
         nullptr,
         {none, none},
         "CREATE INDEX plain ON col_data(name, type);",
         "unexpected index plain on col_data"},
        {"an index with a built-in collation",
         allVersions,
         nullptr,
         {none, none},
         "CREATE INDEX plain ON col_data(name COLLATE NOCASE DESC);",
         "unexpected index plain on col_data"},
        {"a trigger",
         allVersions,
         nullptr,
         {none, none},
         "CREATE TRIGGER t AFTER INSERT ON col_data BEGIN DELETE FROM row_data; END;",
         "unexpected trigger t on col_data"},
        {"a table of the host's",
         allVersions,
         nullptr,
         {none, none},
         "CREATE TABLE extra (x CHECK (x > 0)); INSERT INTO extra VALUES (1);",
         "unexpected table extra"},
        {"names quoted, keywords in lower case, a comment",
         allVersions,
         "col_data",
         {{"name TEXT", "\"name\" text"}, {"type INT", "[type] /* the kind */ int"}},
         nullptr,
         nullptr},
        // SQLite's names are ASCII letter case aside.
        {"the label column in capitals",
         allVersions,
         "row_data",
         {{"label TEXT", "LABEL text"}, none},
         nullptr,
         nullptr},
        // An insert it refuses is that call's failure, with SQLite's message.
        {"a UNIQUE index",
         allVersions,
         nullptr,
         {none, none},
         "CREATE UNIQUE INDEX unique_names ON col_data(name);",
         "unexpected index unique_names on col_data"},
        {"a column of the host's",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE col_data ADD COLUMN host_unit TEXT;",
         nullptr},
        // The writers' inserts leave the host's columns out: a constant
        // DEFAULT fills them as the host declared, and changes no value a
        // writer stores.
        {"columns of the host's with constraints that evaluate nothing",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE col_data ADD COLUMN host_scale TEXT NOT NULL DEFAULT 'm' COLLATE NOCASE; "
         "ALTER TABLE col_data ADD COLUMN host_code BLOB DEFAULT x'00ff' REFERENCES other(code); "
         "ALTER TABLE row_data ADD COLUMN host_weight REAL DEFAULT -1.5;",
         nullptr},
        {"a column of the host's in meta_data",
         v3,
         nullptr,
         {none, none},
         "ALTER TABLE meta_data ADD COLUMN note TEXT;",
         nullptr},
        {"an untyped column beside the properties",
         v1,
         nullptr,
         {none, none},
         "ALTER TABLE col_data ADD COLUMN 'p';",
         nullptr},
        // col_data and row_data are ordered by id.
        {"every row key name on col_data",
         allVersions,
         nullptr,
         {none, none},
         "ALTER TABLE col_data ADD COLUMN rowid; ALTER TABLE col_data ADD COLUMN oid; "
         "ALTER TABLE col_data ADD COLUMN _rowid_; UPDATE col_data SET rowid = -id, oid = -id, _rowid_ = -id;",
         nullptr},
    };
    return cases;
}

// Keeps the order of the list. version is a shift count and must lie between 0 and 31.
std::vector<HostileSchema> schemasFor(const std::vector<HostileSchema> &cases, int version)
{
    std::vector<HostileSchema> out;
    for (const HostileSchema &c : cases)
        if (c.versions & (1u << version)) out.push_back(c);
    return out;
}

namespace {

// hidden = 0 leaves out generated columns, which an INSERT may not name. The table name goes into
// the SQL unescaped, so it must not contain a quote.
std::vector<std::string> plainColumns(const std::string &file, const std::string &table)
{
    std::vector<std::string> names;
    for (const auto &row : query(file, "SELECT name FROM pragma_table_xinfo('" + table + "') WHERE hidden = 0"))
        names.push_back(row[0].bytes);
    return names;
}

} // namespace

// The file must already hold the tables the case changes. A failed ASSERT returns from this
// function only, so a caller that must not go on has to check for a fatal failure itself.
void buildSchema(const std::string &file, const HostileSchema &schema)
{
    if (schema.table != nullptr) {
        const std::string table = schema.table;
        const std::string original =
            scalar(file, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
        std::string edited = original;
        for (const DeclarationEdit &edit : schema.edits) {
            if (edit.from == nullptr) continue;
            const std::string from = edit.from;
            // An empty from appends after the whole declaration, as " STRICT" must stand behind
            // the closing parenthesis. A ")" means the last one, which closes the table, since
            // earlier ones may belong to an expression. Other text is replaced where it first
            // occurs. Each edit works on the result of the one before.
            size_t at = from.empty() ? edited.size() : from == ")" ? edited.rfind(from) : edited.find(from);
            if (at != std::string::npos) edited.replace(at, from.size(), edit.to);
        }
        // Stops a case whose edits matched nothing, which would otherwise run on an unchanged
        // table. One match out of two edits is enough.
        ASSERT_NE(edited, original) << schema.what;
        // Has to be read before the rename, after which the name stands for the new declaration.
        const std::vector<std::string> before = plainColumns(file, table);
        // The stored CREATE text carries the table's own name, so the old table must give up that
        // name before the edited text can run.
        exec(file, "ALTER TABLE " + table + " RENAME TO hostile_old; " + edited + ";");
        // The old rows go into the columns both declarations store (names
        // ASCII letter case aside, as SQLite compares them).
        std::string columns;
        // Only names found on both sides are listed, because SQLite can take an unknown name in
        // double quotes for a string literal. An added column such as w is thus left to its
        // default, and a generated g to its expression. For "LABEL text" the list holds "LABEL",
        // which also finds label in the old table.
        for (const std::string &name : plainColumns(file, table))
            for (const std::string &old : before)
                if (sqlite3_stricmp(old.c_str(), name.c_str()) == 0)
                    columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
        // In col_data and row_data the id is copied with the other columns, so the rows keep their
        // keys.
        exec(file, "INSERT INTO " + table + " (" + columns + ") SELECT " + columns +
                       " FROM hostile_old; DROP TABLE hostile_old;");
    }
    if (schema.sql != nullptr) exec(file, schema.sql);
}

// GoogleTest takes only letters, digits and underscores in the name of a parameterized test: "a
// gap" becomes "a_gap". Such names must also be unique within a suite, so two labels used together
// may not differ in punctuation alone.
std::string caseName(const char *what)
{
    std::string name;
    // The cast matters because isalnum is undefined for negative char values other than EOF.
    for (const char *p = what; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace strovtest
