#ifndef STROV_COMMON_SQL_TOKENS_H
#define STROV_COMMON_SQL_TOKENS_H

/* The tokens of an SQL text as SQLite splits it, for looking at the CREATE
   statements a file's schema holds without running anything: words (keywords
   and bare names), quoted names and strings, numbers and single punctuation
   characters. Whitespace and comments separate tokens and are dropped. */

#include <stddef.h>

enum SqlTokenKind {
    sqlTokenEnd,         /* nothing more */
    sqlTokenWord,        /* a keyword or a bare name */
    sqlTokenQuoted,      /* "name", [name] or `name` */
    sqlTokenString,      /* 'text', which SQLite also takes as a name where one is expected */
    sqlTokenNumber,      /* digits and what follows them */
    sqlTokenPunctuation, /* one character: ( ) , ; and any other */
    sqlTokenBroken,      /* a quote or comment without its end */
};

struct SqlToken {
    SqlTokenKind kind;
    const char *start; /* the token's text as written, quotes included */
    size_t length;
};

/* The token starting at or after *at; *at moves past it. */
SqlToken nextSqlToken(const char **at);

/* Whether the token is the word (ASCII letter case aside). */
bool isSqlWord(const SqlToken &token, const char *word);

/* Whether both tokens are the same word (ASCII letter case aside). */
bool sameSqlWord(const SqlToken &a, const SqlToken &b);

/* Whether the token is this punctuation character. */
bool isSqlPunctuation(const SqlToken &token, char c);

/* Whether the token can name a column or table (a word, quoted name or
   string), and names exactly name: its text unquoted, ASCII letter case
   aside, as SQLite compares names. */
bool isSqlName(const SqlToken &token);
bool namesSqlName(const SqlToken &token, const char *name);

#endif
