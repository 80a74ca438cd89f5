/*
 * Splits SQL text into tokens, one per call, without copying: a token is a kind with a pointer and
 * length into the caller's text, which must outlive it. nextSqlToken skips whitespace and
 * comments, chooses the kind by the first character and moves the caller's pointer past the token,
 * so repeated calls walk the text. The other functions compare such tokens with words, names or
 * single characters, folding ASCII letters only.
 */
#include "common/rules/sql_tokens.h"

#include <string.h>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The characters SQLite allows in a bare name: letters, digits, '_', '$' and
// every byte of a multi-byte UTF-8 character.
bool isNameChar(char c)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and fail the last
    // test.
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
           u >= 0x80;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Skips whitespace and comments; false when a comment has no end.
bool skipSpace(const char **at)
{
    const char *p = *at;
    for (;;) {
        while (isSpace(*p)) ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p != '\0' && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char *end = strstr(p + 2, "*/");
            if (end == nullptr) {
                *at = p;
                return false;
            }
            p = end + 2;
        } else {
            *at = p;
            return true;
        }
    }
}

} // namespace

SqlToken nextSqlToken(const char **at)
{
    SqlToken token = {sqlTokenEnd, *at, 0};
    // The broken token takes the rest of the text, so the next call finds the NUL and gives
    // sqlTokenEnd.
    if (!skipSpace(at)) {
        token.kind = sqlTokenBroken;
        token.start = *at;
        token.length = strlen(*at);
        *at += token.length;
        return token;
    }
    const char *p = *at;
    token.start = p;
    if (*p == '\0') return token;
    char close = *p == '"' ? '"' : *p == '[' ? ']' : *p == '`' ? '`' : *p == '\'' ? '\'' : '\0';
    if (close != '\0') {
        token.kind = *p == '\'' ? sqlTokenString : sqlTokenQuoted;
        ++p;
        // In 'it''s' the second quote is followed by another, so both are stepped over; the last
        // one ends the token, whose length is 7, outer quotes included.
        for (;;) {
            if (*p == '\0') {
                token.kind = sqlTokenBroken;
                break;
            }
            // A doubled quote stands for one inside the text ([...] has none).
            if (*p == close && !(close != ']' && p[1] == close)) {
                ++p;
                break;
            }
            p += *p == close ? 2 : 1;
        }
    } else if (isDigit(*p) || (*p == '.' && isDigit(p[1]))) {
        // A sign belongs to the number only right after an e: "1e-5" is one token, "1-5" is three.
        token.kind = sqlTokenNumber;
        while (isNameChar(*p) || *p == '.' || ((*p == '+' || *p == '-') && lower(p[-1]) == 'e')) ++p;
    } else if (isNameChar(*p)) {
        token.kind = sqlTokenWord;
        while (isNameChar(*p)) ++p;
    } else {
        token.kind = sqlTokenPunctuation;
        ++p;
    }
    token.length = static_cast<size_t>(p - token.start);
    *at = p;
    return token;
}

bool isSqlWord(const SqlToken &token, const char *word)
{
    // Equal lengths keep word[i] within word below, as token text has no NUL of its own.
    if (token.kind != sqlTokenWord || strlen(word) != token.length) return false;
    for (size_t i = 0; i < token.length; ++i)
        if (lower(token.start[i]) != lower(word[i])) return false;
    return true;
}

bool sameSqlWord(const SqlToken &a, const SqlToken &b)
{
    if (a.kind != sqlTokenWord || b.kind != sqlTokenWord || a.length != b.length) return false;
    for (size_t i = 0; i < a.length; ++i)
        if (lower(a.start[i]) != lower(b.start[i])) return false;
    return true;
}

bool isSqlPunctuation(const SqlToken &token, char c)
{
    return token.kind == sqlTokenPunctuation && token.start[0] == c;
}

bool isSqlName(const SqlToken &token)
{
    return token.kind == sqlTokenWord || token.kind == sqlTokenQuoted || token.kind == sqlTokenString;
}

bool namesSqlName(const SqlToken &token, const char *name)
{
    if (token.kind == sqlTokenWord) return isSqlWord(token, name);
    if (token.kind != sqlTokenQuoted && token.kind != sqlTokenString) return false;
    const char close = token.start[0] == '[' ? ']' : token.start[0];
    const char *p = token.start + 1;
    const char *end = token.start + token.length - 1;
    // For "a""b" the loop compares a, one quote and b, so it matches the name a"b; a name with
    // characters left over fails at the return.
    for (; p < end; ++p, ++name) {
        if (*name == '\0' || lower(*p) != lower(*name)) return false;
        if (*p == close && close != ']') ++p; // the doubled quote
    }
    return *name == '\0';
}
