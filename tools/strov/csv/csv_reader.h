#ifndef STROV_TOOL_CSV_READER_H
#define STROV_TOOL_CSV_READER_H

/* A CSV file read whole into memory, column by column. */

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace strovtool {

/* The cells of one column back to back, each followed by a NUL so that a
   cell can be handed to a library as a C text without copying. */
struct CsvColumn {
    std::string name;
    // A string for its inline room: a short column's cells (a wide table's)
    // need no block of their own. The column records never move once the
    // header is read, so pointers into it stay valid.
    std::string text;
    // One per cell, plus the end of the last: made by indexCells only when
    // the column's cells are taken up, so that a wide table's many short
    // columns do not each hold a second block while they wait.
    std::unique_ptr<uint32_t[]> starts;
};

/* Fills column.starts for its rows cells (each ends at its NUL; no cell
   holds one). Throws std::bad_alloc. */
void indexCells(CsvColumn &column, size_t rows);

struct CsvTable {
    std::vector<CsvColumn> columns;
    size_t rowCount = 0;
    char delimiter = ',';
    bool delimiterDetected = false; // chosen by detectDelimiter, not given
    bool byteOrderMark = false;     // the file began with one (dropped)
    // (row, line) for every row that does not begin on the line after the
    // previous row's first line: a quoted line break or a skipped blank line
    // came between. Row and line numbers count from 0 and 1.
    std::vector<std::pair<size_t, size_t>> lineJumps;
};

/* The line on which row begins. */
size_t lineOfRow(const CsvTable &table, size_t row);

struct CsvOptions {
    char delimiter = '\0'; // '\0': detect it
};

/* The delimiter among comma, tab, semicolon and pipe that splits the header
   and every complete record in sample (at most the first 20) into the same
   number of fields, at least 2; the first of them in that order when several
   do, and a comma when none does. complete: sample is the whole file, so its
   last record counts even without a line end. */
char detectDelimiter(const char *sample, size_t size, bool complete);

/* Cell row of a column indexCells has indexed. */
inline const char *cellText(const CsvColumn &column, size_t row)
{
    return column.text.data() + column.starts[row];
}

inline size_t cellLength(const CsvColumn &column, size_t row)
{
    return column.starts[row + 1] - column.starts[row] - 1;
}

/* Called now and then while reading, with the rows and bytes read so far. */
typedef void (*RowsReadFn)(size_t rows, uint64_t bytes);

/* The size of the file at path when it is a regular file, else 0 (and 0
   for "-", standard input). */
uint64_t csvFileSize(const std::string &path);

/* Reads a UTF-8 CSV file ("-": standard input) with a header row (RFC 4180 quoting; CRLF or LF;
   a UTF-8 byte-order mark is dropped). A blank first line is refused (it
   is no header); later blank lines are skipped, except in a file of one
   column, where a blank line is a row with one empty cell. On
   failure error is "PATH:LINE: what is wrong" and table is left partly
   filled. */
bool readCsv(const std::string &path, const CsvOptions &options, CsvTable &table, RowsReadFn progress,
             std::string &error);

/* Only the parsing, every cell dropped: the yardstick for the import's speed. */
bool parseCsvOnly(const std::string &path, size_t &rows, size_t &cells, std::string &error);

/* True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
   code points above U+10FFFF). */
bool isValidUtf8(const unsigned char *bytes, size_t length);

} // namespace strovtool

#endif
