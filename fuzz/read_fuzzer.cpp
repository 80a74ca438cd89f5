// Arbitrary bytes, or SQL run on a small dataset file of each version, given
// to the reader and to the tool's inspect, verify and export (to standard
// output and to a file in a directory of the fuzzer's own): nothing may
// crash, hang, leak or read past a buffer. The first byte chooses: its value
// modulo 4 is 0 for the rest is the file, 1, 2, 3 for the rest is SQL run on
// a file of version 3, 2, 1; its value divided by 4 picks a shape (shapes.h)
// the file is then given, whose choices come from the bytes that follow.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/input.h"
#include "fuzz/shapes.h"
#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"

namespace {

const char *const baseFiles[] = {
    // version 3
    "PRAGMA encoding=\"UTF-8\";"
    "CREATE TABLE col_data ( id INTEGER PRIMARY KEY, name TEXT, type INT, format INT, string_values BLOB, data BLOB );"
    "CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT);"
    "CREATE TABLE meta_data (table_name TEXT, name TEXT, value TEXT, aux BLOB);"
    "INSERT INTO meta_data VALUES ('STROV','name','fuzz',NULL),('STROV','provider','Wendrake',NULL),"
    "('STROV','version','3',NULL),('STROV','minor_version','2',NULL),('STROV','create_time','2026-01-01 "
    "00:00:00',NULL);"
    "INSERT INTO col_data (name, type, format, string_values, data) VALUES ('b',1,0,NULL,X'05'),"
    "('i',2,0,NULL,X'010000000000008003000000'),('s',5,0,X'78007900',X'000000000100000000000080'),"
    "('q',21,0,X'610062006300',X'24');"
    "INSERT INTO meta_data VALUES ('STROV','row_label_header','key',NULL);"
    "INSERT INTO row_data (label) VALUES ('r1'),('r2'),('r3');"
    "INSERT INTO meta_data VALUES ('STROV','row_label_max_char_width','2',X'32'),"
    "('STROV','strov_tool','{\"labels\":\"row numbers\",\"delimiter\":\";\",\"columns\":[{\"column\":2,"
    "\"name\":\"i\",\"missing\":\"NA\",\"rows\":[1,3],\"texts\":[\"+1\",\"3.0\"]}]}',NULL),"
    "('col_data','field_MD5','ba9379c76aeadf9996de38152325c373',NULL),"
    "('row_data','field_MD5','e43589fee5e4296a32c86f1580f512ea',NULL);",
    // version 2
    "PRAGMA encoding=\"UTF-8\";"
    "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, format INT, string_values "
    "BLOB, data BLOB );"
    "CREATE TABLE row_data ( id INTEGER PRIMARY KEY AUTOINCREMENT );"
    "CREATE TABLE meta_data (type INT, name TEXT, value TEXT);"
    "INSERT INTO meta_data VALUES (1,'name','fuzz'),(1,'provider','Wendrake'),(1,'version','2');"
    "INSERT INTO col_data (name, type, format, string_values, data) VALUES ('b',1,0,NULL,X'05'),"
    "('i',2,0,NULL,X'010000000000008003000000'),('s',5,0,X'78007900',X'000000000100000000000080'),"
    "('q',21,0,CAST(X'610062006300' AS TEXT),X'24');"
    "ALTER TABLE row_data ADD COLUMN label TEXT;"
    "INSERT INTO meta_data VALUES (1,'Row Label Header','key');"
    "INSERT INTO row_data (label) VALUES ('r1'),('r2'),('r3');"
    "INSERT INTO meta_data VALUES (1,'ColNameMD5','ba9379c76aeadf9996de38152325c373'),"
    "(1,'RowLabelMD5','e43589fee5e4296a32c86f1580f512ea');",
    // version 1
    "PRAGMA encoding=\"UTF-8\";"
    "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, string_format INT, "
    "string_values TEXT, data BLOB );"
    "CREATE TABLE row_data ( id INT PRIMARY KEY );"
    "CREATE TABLE meta_data ( name  TEXT, value, TEXT);"
    "INSERT INTO row_data VALUES (1),(2),(3);"
    "INSERT INTO meta_data (name, value) VALUES ('name','fuzz'),('provider','Wendrake'),('version','1.0');"
    "INSERT INTO col_data (name, type, string_format, string_values, data) VALUES ('b',0,NULL,NULL,X'010001'),"
    "('w',1,NULL,NULL,X'05000000'),('i',2,NULL,NULL,X'010000000000008003000000'),"
    "('s',4,0,X'78007900',X'000000000100000000000080'),('q',5,0,CAST(X'610062006300' AS TEXT),X'24');"
    "ALTER TABLE row_data ADD COLUMN label TEXT;"
    "UPDATE row_data SET label = 'r' || id;"
    "INSERT INTO meta_data (name, value) VALUES ('Row Label Header','key');",
};

/* The fuzz input's SQL may change the file but reach nothing else. */
int authorize(void *, int action, const char *, const char *, const char *, const char *)
{
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

bool buildFile(int version, const std::string &sql, const ShapeChoice &shape)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(fuzzFile().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 24);
    bool built = sqlite3_exec(db, baseFiles[3 - version], nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_set_authorizer(db, authorize, nullptr);
    if (built) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (built) applySchemaShape(db, version, shape);
    sqlite3_close(db);
    return built;
}

/* A fault the reader must never have: its calls disagree with each other. */
void require(bool holds)
{
    if (!holds) abort();
}

/* A row range to ask for, at the edges or anywhere, within the rows or
   just past them. */
struct RowRange {
    int64_t first;
    int64_t count;
    bool within(int64_t rows) const { return first >= 0 && count >= 0 && first <= rows - count; }
};

RowRange chooseRange(Input &in, int64_t rows)
{
    const uint32_t span = static_cast<uint32_t>(rows < 1000000 ? rows : 1000000) + 2;
    int64_t first = 0;
    switch (in.below(5)) {
        case 0:
            first = 0;
            break;
        case 1:
            first = rows - 1;
            break;
        case 2:
            first = rows;
            break;
        case 3:
            first = -1;
            break;
        default:
            first = in.below(span);
    }
    int64_t count = 0;
    switch (in.below(5)) {
        case 0:
            count = 0;
            break;
        case 1:
            count = 1;
            break;
        case 2:
            count = rows - first;
            break;
        case 3:
            count = rows - first + 1;
            break;
        default:
            count = in.below(span);
    }
    return {first, count};
}

/* Ranges of column k against the whole column (whole, when it was read):
   each range within the rows is that slice, each other one refused. */
void readRanges(strov_file *file, int64_t k, const std::vector<unsigned char> *whole, Input &in)
{
    const int64_t rows = strov_row_count(file);
    const size_t element = strov_column_element_size(file, k);
    for (int i = 0; i < 3; ++i) {
        const RowRange r = chooseRange(in, rows);
        if (r.count > (1 << 22)) continue;
        std::vector<unsigned char> part(r.count > 0 ? static_cast<size_t>(r.count) * element : 0);
        const int rc = strov_read_column_rows(file, k, r.first, r.count, part.data(), part.size());
        if (!r.within(rows)) {
            require(rc == STROV_ERROR_RANGE || element == 0);
        } else if (whole) {
            require(rc == STROV_OK);
            require(part.empty() ||
                    memcmp(part.data(), whole->data() + static_cast<size_t>(r.first) * element, part.size()) == 0);
        }
    }
}

/* The string table's offsets against its block and its strings. */
void readOffsets(strov_file *file, int64_t k)
{
    const int64_t *offsets = nullptr;
    if (strov_column_string_offsets(file, k, &offsets) != STROV_OK || !offsets) return;
    const char *bytes = nullptr;
    size_t size = 0;
    require(strov_column_strings(file, k, &bytes, &size) == 1);
    const int64_t count = strov_column_string_count(file, k);
    require(offsets[0] == 0 && offsets[count] == static_cast<int64_t>(size));
    for (int64_t s = 0; s < count; ++s) {
        size_t length = 0;
        const char *text = strov_column_string(file, k, s, &length);
        require(text && static_cast<int64_t>(length) == offsets[s + 1] - offsets[s] - 1 &&
                memcmp(text, bytes + offsets[s], length + 1) == 0);
    }
}

/* Label ranges against every label, when they could be read. */
void readLabelRanges(strov_file *file, bool labelsRead, Input &in)
{
    const int64_t rows = strov_row_count(file);
    const char *all = nullptr;
    const int64_t *allOffsets = nullptr;
    const unsigned char *allNulls = nullptr;
    if (labelsRead) strov_labels(file, &all, &allOffsets, &allNulls);
    for (int i = 0; i < 3; ++i) {
        const RowRange r = chooseRange(in, rows);
        const char *bytes = nullptr;
        const int64_t *offsets = nullptr;
        const unsigned char *nulls = nullptr;
        const int rc = strov_label_rows(file, r.first, r.count, &bytes, &offsets, &nulls);
        if (!r.within(rows)) {
            require(rc == STROV_ERROR_RANGE);
        } else if (labelsRead) {
            require(rc == STROV_OK && (bytes != nullptr) == (all != nullptr));
            if (!bytes) continue;
            const int64_t base = allOffsets[r.first];
            for (int64_t row = 0; row <= r.count; ++row) require(offsets[row] == allOffsets[r.first + row] - base);
            require(memcmp(bytes, all + base, static_cast<size_t>(offsets[r.count])) == 0);
            require(r.count == 0 || memcmp(nulls, allNulls + r.first, static_cast<size_t>(r.count)) == 0);
        }
    }
}

/* Everything the reader hands out, read once; ranges of columns and labels
   chosen by in. */
void readAll(strov_file *file, Input &in)
{
    const int64_t columns = strov_column_count(file);
    for (int64_t k = 0; k < columns; ++k) {
        size_t length = 0;
        strov_column_name(file, k, &length);
        strov_column_type_name(file, k);
        for (int64_t s = 0; s < strov_column_string_count(file, k); ++s) strov_column_string(file, k, s, &length);
        readOffsets(file, k);
        size_t size = strov_column_decoded_size(file, k);
        if (size > (1u << 26)) continue;
        require(size == 0 || size == strov_column_element_size(file, k) * static_cast<size_t>(strov_row_count(file)));
        std::vector<unsigned char> buffer(size);
        const bool read = strov_read_column(file, k, buffer.data(), buffer.size()) == STROV_OK;
        if (size > 0) require(strov_read_column(file, k, buffer.data(), size - 1) == STROV_ERROR_RANGE);
        readRanges(file, k, read ? &buffer : nullptr, in);
    }
    const bool labelsRead = strov_load_labels(file) == STROV_OK;
    if (labelsRead)
        for (int64_t row = 0; row < strov_row_count(file) && row < (1 << 20); ++row) strov_label(file, row, nullptr);
    if (strov_row_count(file) < (1 << 20)) readLabelRanges(file, labelsRead, in);
    strov_label_header(file);
    for (int64_t e = 0; e < strov_meta_count(file); ++e)
        for (int f = 0; f < strov_meta_field_count(file); ++f) strov_meta_field(file, e, f, nullptr, nullptr);
    for (int table = 0; table < 2; ++table)
        for (int64_t f = 0; f < strov_extra_field_count(file, table); ++f)
            for (int64_t i = 0; i < 4; ++i) strov_extra_field_value(file, table, f, i, nullptr, nullptr);
    strov_column_name_digest(file);
    strov_row_label_digest(file);
}

/* Where export writes its file: a directory of this process's own, made
   once, beside the fuzz file. */
std::string exportDirectory;

void removeExportDirectory()
{
    rmdir(exportDirectory.c_str());
}

const std::string &exportPath()
{
    static const std::string path = [] {
        std::string pattern = fuzzFile() + "-export-XXXXXX";
        if (!mkdtemp(&pattern[0])) return std::string("/nonexistent/out.csv");
        exportDirectory = pattern;
        atexit(removeExportDirectory);
        return pattern + "/out.csv";
    }();
    return path;
}

/* The tool's commands print; their output goes nowhere here. */
struct Silenced {
    int out = dup(1), err = dup(2);
    Silenced()
    {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~Silenced()
    {
        fflush(stdout);
        fflush(stderr);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    removeFuzzFile();
    const int mode = size ? data[0] % 4 : 0;
    Input choices{size ? data + 1 : data, size ? size - 1 : 0};
    const ShapeChoice shape = chooseShape(size ? data[0] / 4 : 0, choices);
    const uint8_t *rest = choices.data + choices.at;
    const size_t restSize = choices.size - choices.at;
    if (mode == 0) {
        FILE *file = fopen(fuzzFile().c_str(), "wb");
        if (!file) return 0;
        if (restSize > 0) fwrite(rest, 1, restSize, file);
        fclose(file);
    } else if (!buildFile(4 - mode, std::string(reinterpret_cast<const char *>(rest), restSize), shape)) {
        removeFuzzFile();
        return 0;
    }
    // Only now, with the file written and closed: a FIFO journal would block
    // the fuzzer's own connection too.
    applyJournalShape(fuzzFile() + "-journal", shape);
    strov_error error;
    if (strov_file *file = strov_open(fuzzFile().c_str(), &error)) {
        // The ranges come from the input's last bytes, the end of its SQL.
        std::vector<uint8_t> tail(data + size - (size < 32 ? size : 32), data + size);
        std::reverse(tail.begin(), tail.end());
        Input ranges{tail.data(), tail.size()};
        readAll(file, ranges);
        strov_close(file);
    }
    if (strov_file *file = strov_open_for_verify(fuzzFile().c_str(), &error)) {
        strov_verify(file);
        for (int64_t i = 0; i < strov_finding_count(file); ++i) strov_finding_at(file, i);
        strov_close(file);
    }
    {
        Silenced quiet;
        strovtool::runInspect(fuzzFile(), false);
        strovtool::runInspect(fuzzFile(), true);
        strovtool::runVerify(fuzzFile());
        strovtool::ExportOptions options;
        options.file = fuzzFile();
        options.output = "-";
        strovtool::runExport(options);
        options.output = exportPath();
        strovtool::runExport(options);
        options.rows = "2:3";
        strovtool::runExport(options);
        strovtool::HeadOptions head;
        head.file = fuzzFile();
        strovtool::runHead(head);
    }
    remove(exportPath().c_str());
    removeFuzzFile();
    return 0;
}
