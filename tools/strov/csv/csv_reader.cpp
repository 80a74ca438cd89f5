#include <csv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "tools/strov/csv/csv_reader.h"

namespace strovtool {

bool isValidUtf8(const unsigned char *bytes, size_t length)
{
    size_t i = 0;
    while (i < length) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t point;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        if (length - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        if ((extra == 2 && point < 0x800) || (extra == 3 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

/* One pass that the compiler vectorises: the OR of all bytes tells whether
   any is outside ASCII, and a zero byte is counted on the way. */
void scanBytes(const unsigned char *bytes, size_t length, bool &ascii, bool &hasNul)
{
    unsigned char any = 0;
    unsigned char zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        any |= bytes[i];
        zeros |= bytes[i] == 0;
    }
    ascii = any < 0x80;
    hasNul = zeros != 0;
}

struct ParseState {
    CsvTable *table = nullptr; // null: parse only, keep nothing
    std::string path;
    RowsReadFn progress = nullptr;
    bool header = true;
    size_t columnCount = 0;
    size_t field = 0;
    size_t rows = 0;
    size_t cells = 0;
    // Line bookkeeping: the parser is fed one line at a time so that every
    // message can name the line where the record began.
    size_t line = 1;
    size_t recordLine = 1;
    bool inRecord = false;
    size_t eventsInLine = 0;
    bool lastEventEndedRow = true;
    bool lineHasContent = false;
    size_t fileSize = 0;
    uint64_t bytesRead = 0; // up to the segment being parsed
    size_t lastRowLine = 0;
    // The header's names back to back, each followed by a NUL (a field
    // holds none), until the header has ended.
    std::string headerNames;
    std::string error;
};

void fail(ParseState &state, size_t line, const std::string &what)
{
    if (state.error.empty()) state.error = state.path + ":" + std::to_string(line) + ": " + what;
}

/* A guess from the file's size, made at the first data row, spares most of
   the copying that growing the columns one cell at a time costs. Only where
   the columns are long: a short column grows at a cost that is small, and
   room held for thousands of short ones would cost more than their cells. */
void reserveColumns(ParseState &state)
{
    size_t columns = state.table->columns.size();
    size_t perColumn = 2 * state.fileSize / columns + 64;
    if (perColumn < 4096) return;
    for (CsvColumn &column : state.table->columns)
        column.text.reserve(std::min<size_t>(perColumn, std::numeric_limits<uint32_t>::max()));
}

/* The header's names become the columns: their records take exactly the
   room they need, where growing one by one would at times hold three
   times as much. */
bool takeHeader(ParseState &state)
{
    try {
        std::vector<CsvColumn> &columns = state.table->columns;
        columns.reserve(state.columnCount);
        const char *name = state.headerNames.c_str();
        for (size_t k = 0; k < state.columnCount; ++k) {
            columns.emplace_back();
            columns.back().name = name;
            name += columns.back().name.size() + 1;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    std::string().swap(state.headerNames);
    return true;
}

void onField(void *data, size_t length, void *user)
{
    ParseState &state = *static_cast<ParseState *>(user);
    ++state.eventsInLine;
    state.lastEventEndedRow = false;
    if (!state.error.empty()) return;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    size_t field = state.field++;
    if (!state.header && field >= state.columnCount) return; // counted; the row's end reports the ragged row
    bool ascii, hasNul;
    scanBytes(bytes, length, ascii, hasNul);
    if (hasNul) {
        fail(state, state.recordLine, "field " + std::to_string(field + 1) + " holds a NUL byte");
        return;
    }
    if (!ascii && !isValidUtf8(bytes, length)) {
        fail(state, state.recordLine, "field " + std::to_string(field + 1) + " is not valid UTF-8");
        return;
    }
    ++state.cells;
    if (!state.table) return;
    // Called from C code: nothing may be thrown through it.
    try {
        if (state.header) {
            // Gathered first, so that the columns take their room at once.
            state.headerNames.append(reinterpret_cast<const char *>(bytes), length);
            state.headerNames.push_back('\0');
            return;
        }
        if (state.rows == 0 && state.fileSize > 0 && field == 0) reserveColumns(state);
        CsvColumn &column = state.table->columns[field];
        if (column.text.size() + length + 1 > std::numeric_limits<uint32_t>::max()) {
            fail(state, state.recordLine, "column \"" + column.name + "\" holds more than 4 GiB of text");
            return;
        }
        column.text.append(reinterpret_cast<const char *>(bytes), length);
        column.text.push_back('\0');
    } catch (const std::bad_alloc &) {
        fail(state, state.recordLine, "out of memory");
    }
}

void onRowEnd(int, void *user)
{
    ParseState &state = *static_cast<ParseState *>(user);
    ++state.eventsInLine;
    state.lastEventEndedRow = true;
    size_t fields = state.field;
    state.field = 0;
    if (!state.error.empty()) return;
    if (state.header) {
        state.header = false;
        state.columnCount = fields;
        if (state.table && !takeHeader(state)) fail(state, state.recordLine, "out of memory");
        return;
    }
    if (fields != state.columnCount) {
        fail(state, state.recordLine,
             "row has " + std::to_string(fields) + (fields == 1 ? " field" : " fields") + ", the header has " +
                 std::to_string(state.columnCount));
        return;
    }
    if (state.rows == static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        fail(state, state.recordLine, "more than 2147483647 rows");
        return;
    }
    if (state.table && (state.rows == 0 || state.recordLine != state.lastRowLine + 1)) {
        try {
            state.table->lineJumps.emplace_back(state.rows, state.recordLine);
        } catch (const std::bad_alloc &) {
            fail(state, state.recordLine, "out of memory");
            return;
        }
    }
    state.lastRowLine = state.recordLine;
    ++state.rows;
    if (state.progress && (state.rows & 0xFFF) == 0) state.progress(state.rows, state.bytesRead);
}

// RFC 4180: spaces are part of a field.
int noSpaces(unsigned char)
{
    return 0;
}

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

struct ParserFreer {
    void operator()(csv_parser *parser) const { csv_free(parser); }
};

/* Field counts of the first records, for detectDelimiter. */
struct RecordCounts {
    size_t field = 0;
    std::vector<size_t> counts;
};

constexpr size_t kSampledRecords = 21; // the header and 20 records

void countField(void *, size_t, void *user)
{
    ++static_cast<RecordCounts *>(user)->field;
}

void countRecord(int, void *user)
{
    RecordCounts &records = *static_cast<RecordCounts *>(user);
    if (records.counts.size() < kSampledRecords) records.counts.push_back(records.field);
    records.field = 0;
}

/* The same field count, at least 2, on every sampled record. */
bool splitsEvenly(char delimiter, const char *sample, size_t size, bool complete)
{
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) return false;
    std::unique_ptr<csv_parser, ParserFreer> owner(&parser);
    csv_set_space_func(&parser, noSpaces);
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
    RecordCounts records;
    records.counts.reserve(kSampledRecords);
    bool parsed = true;
    // In steps, so that a large sample is parsed only as far as needed.
    for (size_t at = 0; at < size && records.counts.size() < kSampledRecords; at += 4096) {
        size_t length = std::min<size_t>(4096, size - at);
        if (csv_parse(&parser, sample + at, length, countField, countRecord, &records) != length) {
            parsed = false;
            break;
        }
    }
    if (parsed && complete && records.counts.size() < kSampledRecords)
        parsed = csv_fini(&parser, countField, countRecord, &records) == 0;
    if (!parsed || records.counts.empty() || records.counts[0] < 2) return false;
    for (size_t count : records.counts)
        if (count != records.counts[0]) return false;
    return true;
}

/* The input, "-" being standard input (read as it comes, and left open);
   state.fileSize is a regular file's size. */
struct Input {
    std::unique_ptr<FILE, FileCloser> owned;
    FILE *stream = nullptr;
};

bool openInput(const std::string &path, Input &input, ParseState &state, std::string &error)
{
    if (path != "-") input.owned.reset(std::fopen(path.c_str(), "rb"));
    input.stream = path == "-" ? stdin : input.owned.get();
    if (!input.stream) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(input.stream), &info) == 0 && S_ISREG(info.st_mode))
        state.fileSize = static_cast<size_t>(info.st_size);
    return true;
}

/* The input's first bytes, at to end (the whole file when wholeFile): a
   byte-order mark is dropped (at moves past it), and the delimiter is the
   one given or the one detected in what follows. */
void beginInput(const CsvOptions &options, ParseState &state, csv_parser *parser, const char *&at, const char *end,
                bool wholeFile)
{
    if (end - at >= 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0) {
        at += 3;
        if (state.table) state.table->byteOrderMark = true;
    }
    char delimiter = options.delimiter;
    if (delimiter == '\0') delimiter = detectDelimiter(at, static_cast<size_t>(end - at), wholeFile);
    csv_set_delim(parser, static_cast<unsigned char>(delimiter));
    if (state.table) {
        state.table->delimiter = delimiter;
        state.table->delimiterDetected = options.delimiter == '\0';
    }
}

/* A line end was parsed: it either ended a record or lies inside a quoted
   field; a blank line changes nothing, but for the header, which it cannot
   be, and in a file of one column, where it is a row of one empty cell. */
bool endLine(ParseState &state, std::string &error)
{
    if (state.eventsInLine > 0) {
        state.inRecord = !state.lastEventEndedRow;
    } else if (state.lineHasContent) {
        state.inRecord = true;
    } else if (!state.inRecord && state.header) {
        // Skipped, it would make the first row the header.
        error = state.path + ":" + std::to_string(state.line) +
                ": the first line is blank: a header row is needed there (\"\" for a column without a name)";
        return false;
    } else if (!state.inRecord && !state.header && state.columnCount == 1) {
        char empty = '\0';
        onField(&empty, 0, &state);
        onRowEnd(0, &state);
        if (!state.error.empty()) {
            error = state.error;
            return false;
        }
    }
    ++state.line;
    state.eventsInLine = 0;
    state.lineHasContent = false;
    return true;
}

/* Feeds the parser one line, at to segmentEnd: up to and including its
   line end (endsLine), or the rest of the buffer. The parser is fed a line
   at a time so that every message can name the line where its record
   began. */
bool parseSegment(csv_parser *parser, ParseState &state, const char *at, const char *segmentEnd, bool endsLine,
                  std::string &error)
{
    if (state.eventsInLine == 0 && !state.lineHasContent && !state.inRecord) state.recordLine = state.line;
    const size_t length = static_cast<size_t>(segmentEnd - at);
    const size_t used = csv_parse(parser, at, length, onField, onRowEnd, &state);
    if (!state.error.empty()) {
        error = state.error;
        return false;
    }
    if (used < length) {
        int code = csv_error(parser);
        error = state.path + ":" + std::to_string(state.line) + ": " +
                (code == CSV_EPARSE ? std::string("malformed quoting: a quote inside an unquoted field, "
                                                  "or text after a closing quote")
                                    : std::string(csv_strerror(code)));
        return false;
    }
    if (state.eventsInLine == 0 && !state.lineHasContent) {
        for (const char *c = at; c < segmentEnd; ++c)
            if (*c != '\r' && *c != '\n') {
                state.lineHasContent = true;
                break;
            }
    }
    return !endsLine || endLine(state, error);
}

/* The input has ended: the last record, and what an input that ended
   there is missing. */
bool finishParse(csv_parser *parser, FILE *input, ParseState &state, std::string &error)
{
    const std::string &path = state.path;
    if (std::ferror(input)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (csv_fini(parser, onField, onRowEnd, &state) != 0) {
        error =
            path + ":" + std::to_string(state.recordLine) + ": a quoted field is not closed before the end of the file";
        return false;
    }
    if (!state.error.empty()) {
        error = state.error;
        return false;
    }
    if (state.header) {
        error = path + ":1: the file is empty: a header row is needed";
        return false;
    }
    return true;
}

bool parse(const std::string &path, const CsvOptions &options, ParseState &state, std::string &error)
{
    state.path = path;
    Input input;
    if (!openInput(path, input, state, error)) return false;
    csv_parser parserRecord;
    if (csv_init(&parserRecord, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
        error = path + ": out of memory";
        return false;
    }
    std::unique_ptr<csv_parser, ParserFreer> parser(&parserRecord);
    csv_set_space_func(parser.get(), noSpaces);

    std::vector<char> buffer(1 << 20);
    bool first = true;
    size_t got;
    uint64_t before = 0; // bytes in the buffers before this one
    for (; (got = std::fread(buffer.data(), 1, buffer.size(), input.stream)) > 0; before += got) {
        const char *at = buffer.data();
        const char *end = at + got;
        // fread fills the buffer unless the file ends first.
        if (first) beginInput(options, state, parser.get(), at, end, got < buffer.size());
        first = false;
        while (at < end) {
            const char *newline = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            const char *segmentEnd = newline ? newline + 1 : end;
            state.bytesRead = before + static_cast<uint64_t>(segmentEnd - buffer.data());
            if (!parseSegment(parser.get(), state, at, segmentEnd, newline != nullptr, error)) return false;
            at = segmentEnd;
        }
    }
    return finishParse(parser.get(), input.stream, state, error);
}

} // namespace

char detectDelimiter(const char *sample, size_t size, bool complete)
{
    for (char delimiter : {',', '\t', ';', '|'})
        if (splitsEvenly(delimiter, sample, size, complete)) return delimiter;
    return ',';
}

size_t lineOfRow(const CsvTable &table, size_t row)
{
    auto after = std::upper_bound(table.lineJumps.begin(), table.lineJumps.end(), row,
                                  [](size_t r, const std::pair<size_t, size_t> &jump) { return r < jump.first; });
    if (after == table.lineJumps.begin()) return row + 2;
    --after;
    return after->second + (row - after->first);
}

void indexCells(CsvColumn &column, size_t rows)
{
    column.starts = std::make_unique<uint32_t[]>(rows + 1);
    const char *text = column.text.data();
    size_t at = 0;
    for (size_t row = 0; row < rows; ++row) {
        column.starts[row] = static_cast<uint32_t>(at);
        at += std::strlen(text + at) + 1;
    }
    column.starts[rows] = static_cast<uint32_t>(at);
}

uint64_t csvFileSize(const std::string &path)
{
    if (path == "-") return 0; // standard input: its rows are counted instead
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

bool readCsv(const std::string &path, const CsvOptions &options, CsvTable &table, RowsReadFn progress,
             std::string &error)
{
    ParseState state;
    state.table = &table;
    state.progress = progress;
    if (!parse(path, options, state, error)) return false;
    table.rowCount = state.rows;
    return true;
}

bool parseCsvOnly(const std::string &path, size_t &rows, size_t &cells, std::string &error)
{
    ParseState state;
    if (!parse(path, CsvOptions(), state, error)) return false;
    rows = state.rows;
    cells = state.cells;
    return true;
}

} // namespace strovtool
