#ifndef STROV_TESTS_HOSTILE_FILES_H
#define STROV_TESTS_HOSTILE_FILES_H

/* Files no writer makes, built with SQL from a file a writer made: the
   tables of them that the writers' reopen tests and the reader's tests
   share. Each refused schema must be refused with its message, by every
   reopen and by the reader, before a row is read; the accepted ones stay
   readable. */

#include <string>
#include <vector>

namespace strovtest {

/* Damage to the rows of a file of 8 rows, one int32 column "first" and the
   labels: ids that are not 1 to their count, which every reopen and the
   reader refuse, or labels of another count than the column's, which a
   reopen refuses where the column falls short of them. */
struct HostileRows {
    const char *what;
    const char *damage;
    const char *message; /* the reopen's refusal exactly; null: it takes the labels' count */
    bool readerRefuses;  /* with the same message; else the reader opens and "first" fails to read */
};
const std::vector<HostileRows> &hostileRows();

/* One change to a table's CREATE text, where from is first found; an empty
   from appends to after the closing parenthesis, and ")" is that closing
   parenthesis. */
struct DeclarationEdit {
    const char *from;
    const char *to;
};

struct HostileSchema {
    const char *what;
    unsigned versions;        /* bit v for each version v it is built for */
    const char *table;        /* a table rebuilt with its declaration edited, or null */
    DeclarationEdit edits[2]; /* applied in turn, each where found */
    const char *sql;          /* statements run afterwards, or null */
    const char *message;      /* refused: the refusal exactly; accepted: what verify says of
                                 it (null: nothing) */
};

const unsigned allVersions = (1u << 1) | (1u << 2) | (1u << 3);

/* Every schema the rule refuses, and schemas it accepts: those that evaluate
   nothing and leave the writers' statements storing what they store. */
const std::vector<HostileSchema> &refusedSchemas();
const std::vector<HostileSchema> &acceptedSchemas();

/* The cases of a table built for version. */
std::vector<HostileSchema> schemasFor(const std::vector<HostileSchema> &cases, int version);

/* Builds the schema into the file; fails the test when SQLite refuses. */
void buildSchema(const std::string &file, const HostileSchema &schema);

/* A test name made of the case's letters and digits. */
std::string caseName(const char *what);

} // namespace strovtest

#endif
