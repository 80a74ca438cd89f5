/*
 * Checks the tokenizer on short SQL texts in two tables of cases. One helper drains a text into a
 * line per token, so a single comparison covers kinds, extents and order; the other table takes a
 * text's first token and asks whether it stands for a plain name. Both rely on nextSqlToken moving
 * the caller's pointer on.
 */
#include "common/rules/sql_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/* The tokens of text as kind:text, one a line. */
std::string tokensOf(const char *text)
{
    std::string out;
    const char *at = text;
    for (;;) {
        SqlToken token = nextSqlToken(&at);
        if (token.kind == sqlTokenEnd) return out;
        // The token is cut out by start and length with its quotes kept, so `c``d` appears with
        // its backticks still doubled.
        out += std::to_string(token.kind) + ":" + std::string(token.start, token.length) + "\n";
        // A broken token is listed before the loop stops, unlike the end: "a 'open" gives 1:a and
        // then 6:'open.
        if (token.kind == sqlTokenBroken) return out;
    }
}

} // namespace

TEST(SqlTokens, SplitAsSQLiteSplits)
{
    struct Case {
        const char *text;
        const char *tokens;
    } cases[] = {
        {"CREATE TABLE t(a)", "1:CREATE\n1:TABLE\n1:t\n5:(\n1:a\n5:)\n"},
        {"  a -- to the end\n b /* inside */c", "1:a\n1:b\n1:c\n"},
        {"\"x \"\"y\"\"\" [a b] `c``d` 'it''s'", "2:\"x \"\"y\"\"\"\n2:[a b]\n2:`c``d`\n3:'it''s'\n"},
        {"VARCHAR(10, 2)", "1:VARCHAR\n5:(\n4:10\n5:,\n4:2\n5:)\n"},
        {"1e+5 .5 x1$", "4:1e+5\n4:.5\n1:x1$\n"},
        {"caf\xc3\xa9 x", "1:caf\xc3\xa9\n1:x\n"},
        {"a 'open", "1:a\n6:'open\n"},
        {"a /* open", "1:a\n6:/* open\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
}

TEST(SqlTokens, NamesCompareUnquotedAndWithoutLetterCase)
{
    struct Case {
        const char *text;
        const char *name;
        bool names;
    } cases[] = {
        {"col_data", "col_data", true},     {"COL_DATA", "col_data", true},
        {"\"col_data\"", "col_data", true}, {"[Col_Data]", "col_data", true},
        {"`col_data`", "col_data", true},   {"'it''s'", "it's", true},
        {"\"a\"\"b\"", "a\"b", true},       {"\"col_data \"", "col_data", false},
        {"col", "col_data", false},         {"(", "(", false},
    };
    for (const Case &c : cases) {
        const char *at = c.text;
        // Only the first token counts. The ( equals its name letter for letter and still names
        // nothing, and a blank inside the quotes is part of the name.
        SqlToken token = nextSqlToken(&at);
        EXPECT_EQ(namesSqlName(token, c.name), c.names) << c.text;
    }
}
