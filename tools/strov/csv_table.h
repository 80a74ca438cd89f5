#ifndef STROV_TOOL_CSV_TABLE_H
#define STROV_TOOL_CSV_TABLE_H

/* A CSV file read whole into memory, column by column. */

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strovtool {

/* The cells of one column back to back, each followed by a NUL so that a
   cell can be handed to a library as a C text without copying. */
struct CsvColumn {
    std::string name;
    std::vector<char> text;
    std::vector<uint32_t> starts;  // one per cell, plus the end of the last
};

struct CsvTable {
    std::vector<CsvColumn> columns;
    size_t rowCount = 0;
};

inline const char *cellText(const CsvColumn &column, size_t row)
{
    return column.text.data() + column.starts[row];
}

inline size_t cellLength(const CsvColumn &column, size_t row)
{
    return column.starts[row + 1] - column.starts[row] - 1;
}

/* Called now and then while reading, with the rows read so far. */
typedef void (*RowsReadFn)(size_t rows);

/* Reads a UTF-8 CSV file with a header row (RFC 4180 quoting; CRLF or LF;
   blank lines are skipped; a UTF-8 byte-order mark is dropped). On failure
   error is "PATH:LINE: what is wrong" and table is left partly filled. */
bool readCsv(const std::string &path, CsvTable &table, RowsReadFn progress, std::string &error);

/* Only the parsing, every cell dropped: the yardstick for the import's speed. */
bool parseCsvOnly(const std::string &path, size_t &rows, size_t &cells, std::string &error);

/* True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
   code points above U+10FFFF). */
bool isValidUtf8(const unsigned char *bytes, size_t length);

}  // namespace strovtool

#endif
