#ifndef STROV_COMMON_SCHEMA_RULE_H
#define STROV_COMMON_SCHEMA_RULE_H

/* What the schema of a dataset file may hold: the one rule that every reopen
   and the reader apply before any statement reads a row of col_data,
   row_data or meta_data, so that nothing a file stores is ever evaluated and
   the writers' own statements store what they say.

   The rule. Each table of the version (col_data, row_data, meta_data; and
   SQLite's sqlite_sequence in versions 2 and 1, when present) is a table, not
   a view or a virtual table, whose CREATE text in sqlite_master starts, token
   by token (keywords and names in any letter case, names in any quotes,
   whitespace and comments aside), with the format's own columns: each with
   the format's name, declared type and constraint (only the id's PRIMARY KEY,
   and AUTOINCREMENT in versions 2 and 1), in the format's order; and nothing
   follows the closing parenthesis (no WITHOUT ROWID, no STRICT). After the
   format's columns may come columns of any name: aux fields, properties and
   the host's own, with or without a declared type (in versions 2 and 1 on
   col_data and row_data only, and row_data's "label" as "label TEXT"). Such
   a column may carry no CHECK, no generated value, no DEFAULT but a constant
   (a number, string, blob, NULL, TRUE or FALSE), no ON CONFLICT clause and no
   PRIMARY KEY; NOT NULL, UNIQUE, COLLATE and REFERENCES only make a writer's
   statement fail or leave it as it is. SQLite's own account of the columns
   (pragma table_xinfo) must name the same columns, none of them hidden or
   generated. So a CHECK, DEFAULT, COLLATE, UNIQUE, NOT NULL, REFERENCES or
   generated column on a column of the format, another declared type
   (`name INTEGER`, `type TEXT`) or a table constraint is refused, whatever
   its quoting. The indexes on these tables are plain ones, UNIQUE or not:
   not partial, on columns (not expressions) with a collation SQLite has
   built in. meta_data must leave one of the names rowid, oid and _rowid_ to
   its row key, which gives its entries their order (col_data and row_data
   are ordered by id).

   Triggers are disabled on every connection that reads or writes a dataset
   file, so they may stay, like plain indexes and other tables; they are
   foreign to the format, which verify says. A table of the format that is
   missing is told apart: the writers leave it to SQLite to name at the first
   statement that needs it. */

#include <sqlite3.h>

enum SchemaFinding {
    schemaRefused, /* the file cannot be read or appended to without evaluating what it stores */
    schemaMissing, /* a table of the format is missing */
    schemaForeign, /* an object the format does not have; harmless to readers and writers */
    schemaRunsSql, /* a foreign table with a CHECK constraint or a generated column, which SQLite's
                      integrity checks evaluate */
};

/* Gets each finding with its text (NUL-terminated, valid during the call);
   returns 0 to stop the check. */
typedef int (*SchemaSink)(void *context, SchemaFinding finding, const char *text);

/* Checks the schema of db against version (1, 2 or 3), passing every
   finding to sink in the order of sqlite_master, then the missing tables.
   Returns SQLITE_OK when the schema was looked at whole or the sink stopped
   it, else the result of the SQLite call that failed (the connection's
   message tells why). Runs only queries of sqlite_master and pragmas, which
   evaluate nothing the file stores; allocates nothing that can throw. */
int checkSchema(sqlite3 *db, int version, SchemaSink sink, void *context);

/* Whether a column of this name hides SQLite's row key under that name:
   rowid, oid or _rowid_ in any ASCII letter case. */
bool isRowKeyName(const char *name);

/* Whether a CREATE text from sqlite_master declares a virtual table, whose
   module would run at the first statement (pragmas included) that names it. */
bool declaresVirtualTable(const char *sql);

/* checkSchema for a writer's reopen: the first refusal goes to report and
   gives 0; missing tables are left for SQLite to name; a failing query is
   reported with SQLite's message and gives 0. 1 when nothing is refused. */
int schemaAllowsReopen(sqlite3 *db, int version, void (*report)(const char *message));

#endif
