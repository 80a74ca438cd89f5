/* strov_reader_bench: the reader's column decode against SQLite's own read of
   the same blob. A version-3 file of one column of each kind is written
   through the version-3 library; then, per kind, strov_read_column into a
   caller's buffer is timed against what a user of plain SQLite does to get
   the same buffer: step "SELECT data FROM col_data WHERE id = ?" and copy
   sqlite3_column_blob out, the stored bytes as they are for the fixed-width
   kinds and, for booleans and Str4 codes, unpacked to a byte per row with
   the plain loop. The reader does that much and more: it checks the length
   and checks string codes against the table.

   Prints one Markdown line per kind and "ratio reader_decode_KIND X"
   (reader median over SQLite median; the goal is at most 1.2).

   Then the open against the whole read: a file of 2*10^6 rows (--open-rows)
   and 15 columns of every kind, one of them a string column of a distinct
   string per row, with labels; strov_open and strov_close alone are timed
   against opening it, reading every column, every string table (block and
   offsets) and every label, and closing it: "ratio c_open_vs_read X" (goal
   at most 0.02: the open costs the same whatever the rows).

   Run by scripts/bench. */

#include <dlfcn.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "strovread/strovread.h"

#ifndef STROV_BENCH_LIBRARY3
#define STROV_BENCH_LIBRARY3 ""
#endif

namespace {

struct Writer {
    void *(*startDataset)(const char *, const char *, int32_t, void (*)(const char *));
    void (*endDataset)(void *, int32_t);
    int32_t (*addBoolColumn)(void *, const char *, const unsigned char *, int32_t);
    int32_t (*addIntColumn)(void *, const char *, const int32_t *, int32_t);
    int32_t (*addDoubleColumn)(void *, const char *, const double *, int32_t);
    int32_t (*addFloatColumn)(void *, const char *, const float *, int32_t);
    int32_t (*addStrColumn)(void *, const char *, const int32_t *, const char *const *, int32_t, int32_t);
    int32_t (*addStr4Column)(void *, const char *, const unsigned char *, const char *const *, int32_t, int32_t);
    int32_t (*addRowLabels)(void *, const char *, const char *const *, int32_t (*)(int32_t));
};

[[noreturn]] void die(const std::string &why)
{
    fprintf(stderr, "strov_reader_bench: %s\n", why.c_str());
    exit(1);
}

template <typename F>
void bind(void *library, const char *name, F &out)
{
    void *symbol = dlsym(library, name);
    if (!symbol) die(std::string("no ") + name + " in the version-3 library");
    out = reinterpret_cast<F>(symbol);
}

Writer loadWriter(const char *path)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) die(std::string("cannot load ") + path + ": " + dlerror());
    Writer w;
    bind(library, "startDataset", w.startDataset);
    bind(library, "endDataset", w.endDataset);
    bind(library, "addBoolColumn", w.addBoolColumn);
    bind(library, "addIntColumn", w.addIntColumn);
    bind(library, "addDoubleColumn", w.addDoubleColumn);
    bind(library, "addFloatColumn", w.addFloatColumn);
    bind(library, "addStrColumn", w.addStrColumn);
    bind(library, "addStr4Column", w.addStr4Column);
    bind(library, "addRowLabels", w.addRowLabels);
    return w;
}

void onError(const char *message)
{
    die(std::string("writing: ") + message);
}

/* Column k + 1 of the file is kinds[k]. */
const char *const kinds[] = {"bool", "int32", "float32", "double", "string", "str4"};

void writeFile(const Writer &w, const std::string &path, int32_t rows)
{
    srand(7);
    std::vector<unsigned char> bits((rows + 7) / 8), str4((rows + 3) / 4);
    std::vector<int32_t> ints(rows), codes(rows);
    std::vector<float> floats(rows);
    std::vector<double> doubles(rows);
    for (unsigned char &b : bits) b = static_cast<unsigned char>(rand());
    for (unsigned char &b : str4) b = static_cast<unsigned char>(rand());
    std::vector<std::string> texts;
    for (int k = 0; k < 100; ++k) texts.push_back("category " + std::to_string(k));
    std::vector<const char *> strings;
    for (const std::string &t : texts) strings.push_back(t.c_str());
    for (int32_t i = 0; i < rows; ++i) {
        ints[i] = rand() - RAND_MAX / 2;
        floats[i] = static_cast<float>(rand()) * 0.25f;
        doubles[i] = rand() * 1e-3;
        codes[i] = rand() % 100;
    }
    void *ds = w.startDataset(path.c_str(), "decode", rows, onError);
    if (!ds) die("cannot start " + path);
    bool ok = w.addBoolColumn(ds, kinds[0], bits.data(), 0) && w.addIntColumn(ds, kinds[1], ints.data(), 0) &&
              w.addFloatColumn(ds, kinds[2], floats.data(), 0) && w.addDoubleColumn(ds, kinds[3], doubles.data(), 0) &&
              w.addStrColumn(ds, kinds[4], codes.data(), strings.data(), 100, 0) &&
              w.addStr4Column(ds, kinds[5], str4.data(), strings.data(), 4, 0);
    w.endDataset(ds, 0);
    if (!ok) die("a column was refused");
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* Column id into out as plain SQLite and a plain loop give it: the stored
   bytes, or one byte per row of the bits (bits 1) or 2-bit codes (bits 2). */
void sqliteRead(sqlite3_stmt *select, int64_t id, int bits, size_t rows, std::vector<unsigned char> &out)
{
    sqlite3_bind_int64(select, 1, id);
    if (sqlite3_step(select) != SQLITE_ROW) die("SQLite found no column " + std::to_string(id));
    const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_column_blob(select, 0));
    const size_t size = static_cast<size_t>(sqlite3_column_bytes(select, 0));
    const size_t perByte = bits == 0 ? 0 : 8 / bits;
    if (bits == 0 ? size != out.size() : size != (rows + perByte - 1) / perByte || out.size() != rows)
        die("SQLite read a blob of another size");
    if (bits == 0) {
        memcpy(out.data(), blob, size);
    } else if (bits == 1) {
        for (size_t row = 0; row < rows; ++row) out[row] = (blob[row >> 3] >> (row & 7)) & 1;
    } else {
        for (size_t row = 0; row < rows; ++row) out[row] = (blob[row >> 2] >> (2 * (row & 3))) & 3;
    }
    sqlite3_reset(select);
}

/* The file of the open against the whole read: 15 columns (two of each
   kind, three int32 and three double; one string column holds a distinct
   string per row) and a label per row. */
void writeWideFile(const Writer &w, const std::string &path, int32_t rows)
{
    srand(11);
    const size_t n = static_cast<size_t>(rows);
    std::vector<unsigned char> bits((n + 7) / 8), str4((n + 3) / 4);
    for (unsigned char &b : bits) b = static_cast<unsigned char>(rand());
    for (unsigned char &b : str4) b = static_cast<unsigned char>(rand());
    std::vector<int32_t> ints(n), codes(n), distinct(n);
    std::vector<float> floats(n);
    std::vector<double> doubles(n);
    std::vector<std::string> texts;
    for (int k = 0; k < 100; ++k) texts.push_back("category " + std::to_string(k));
    std::vector<std::string> labelTexts(n), distinctTexts(n);
    for (size_t i = 0; i < n; ++i) {
        ints[i] = rand() - RAND_MAX / 2;
        floats[i] = static_cast<float>(rand()) * 0.25f;
        doubles[i] = rand() * 1e-3;
        codes[i] = rand() % 100;
        distinct[i] = static_cast<int32_t>(i);
        labelTexts[i] = "row " + std::to_string(i);
        distinctTexts[i] = "value " + std::to_string(i * 7919);
    }
    std::vector<const char *> strings, labels, values;
    for (const std::string &t : texts) strings.push_back(t.c_str());
    for (const std::string &t : labelTexts) labels.push_back(t.c_str());
    for (const std::string &t : distinctTexts) values.push_back(t.c_str());
    void *ds = w.startDataset(path.c_str(), "open", rows, onError);
    if (!ds) die("cannot start " + path);
    bool ok = true;
    for (int copy = 0; copy < 2 && ok; ++copy) {
        const std::string tag = std::to_string(copy);
        ok = w.addBoolColumn(ds, ("bool " + tag).c_str(), bits.data(), 0) &&
             w.addIntColumn(ds, ("int32 " + tag).c_str(), ints.data(), 0) &&
             w.addFloatColumn(ds, ("float32 " + tag).c_str(), floats.data(), 0) &&
             w.addDoubleColumn(ds, ("double " + tag).c_str(), doubles.data(), 0) &&
             w.addStrColumn(ds, ("string " + tag).c_str(), codes.data(), strings.data(), 100, 0) &&
             w.addStr4Column(ds, ("str4 " + tag).c_str(), str4.data(), strings.data(), 4, 0);
    }
    ok = ok && w.addIntColumn(ds, "int32 2", ints.data(), 0) && w.addDoubleColumn(ds, "double 2", doubles.data(), 0) &&
         w.addStrColumn(ds, "distinct", distinct.data(), values.data(), rows, 0) &&
         w.addRowLabels(ds, "key", labels.data(), nullptr);
    w.endDataset(ds, 0);
    if (!ok) die("a column or the labels were refused");
}

strov_file *openOrDie(const std::string &path)
{
    strov_error error;
    strov_file *file = strov_open(path.c_str(), &error);
    if (!file) die(error.message);
    return file;
}

/* Everything the file holds, as a reader of all of it asks for it. */
void readWhole(const std::string &path)
{
    strov_file *file = openOrDie(path);
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        std::vector<unsigned char> values(strov_column_decoded_size(file, k));
        if (strov_read_column(file, k, values.data(), values.size()) != STROV_OK) die(strov_last_error(file));
        const char *bytes = nullptr;
        const int64_t *offsets = nullptr;
        size_t size = 0;
        if (strov_column_strings(file, k, &bytes, &size) && strov_column_string_offsets(file, k, &offsets) != STROV_OK)
            die(strov_last_error(file));
    }
    const char *bytes = nullptr;
    const int64_t *offsets = nullptr;
    const unsigned char *nulls = nullptr;
    if (strov_labels(file, &bytes, &offsets, &nulls) != STROV_OK || !bytes) die("no labels read");
    strov_close(file);
}

void openVersusRead(const Writer &w, const std::string &dir, int32_t rows, int repetitions,
                    std::vector<std::string> &ratios)
{
    const std::string path = dir + "/reader-open.strov";
    writeWideFile(w, path, rows);
    std::vector<double> opened, whole;
    for (int r = 0; r < repetitions; ++r) { // alternated, so that load drifts hit both
        double t = now();
        strov_close(openOrDie(path));
        opened.push_back(now() - t);
        t = now();
        readWhole(path);
        whole.push_back(now() - t);
    }
    const double ratio = median(opened) / median(whole);
    printf("\n| what | N | strov_open median (ms) | whole read median (ms) | ratio | goal |\n"
           "|---|---|---|---|---|---|\n"
           "| 15 columns and labels | %d | %.3f | %.3f | %.4f%s | <= 0.02 |\n",
           rows, median(opened) * 1e3, median(whole) * 1e3, ratio, ratio <= 0.02 ? "" : " (missed)");
    char line[96];
    snprintf(line, sizeof line, "ratio c_open_vs_read %.4f", ratio);
    ratios.push_back(line);
    unlink(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = ".";
    int32_t rows = 1000000;
    int32_t openRows = 2000000;
    int repetitions = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--dir")
            dir = argv[i + 1];
        else if (flag == "--rows")
            rows = static_cast<int32_t>(atof(argv[i + 1]));
        else if (flag == "--open-rows")
            openRows = static_cast<int32_t>(atof(argv[i + 1]));
        else if (flag == "--repetitions")
            repetitions = atoi(argv[i + 1]);
        else
            die("usage: strov_reader_bench [--dir DIR] [--rows N] [--open-rows N] [--repetitions R]");
    }
    const char *library = getenv("STROV_BENCH_LIBRARY3") ? getenv("STROV_BENCH_LIBRARY3") : STROV_BENCH_LIBRARY3;
    const std::string path = dir + "/reader-decode.strov";
    const Writer writer = loadWriter(library);
    writeFile(writer, path, rows);

    strov_error error;
    strov_file *file = strov_open(path.c_str(), &error);
    if (!file) die(error.message);
    sqlite3 *db = nullptr;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT data FROM col_data WHERE id = ?;", -1, &select, nullptr) != SQLITE_OK)
        die("cannot read " + path + " through SQLite");

    printf("| kind | N | strov_read_column median (ms) | SQLite blob read (and unpack) median (ms) | ratio | goal |\n"
           "|---|---|---|---|---|---|\n");
    std::vector<std::string> ratios;
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        std::vector<unsigned char> decoded(strov_column_decoded_size(file, k));
        std::vector<unsigned char> plainOut(decoded.size());
        const int kind = strov_column_kind(file, k);
        const int bits = kind == STROV_KIND_BOOL ? 1 : kind == STROV_KIND_STR4 ? 2 : 0;
        std::vector<double> reader, plain;
        for (int r = 0; r < repetitions; ++r) { // alternated, so that load drifts hit both
            double t = now();
            if (strov_read_column(file, k, decoded.data(), decoded.size()) != STROV_OK) die(strov_last_error(file));
            reader.push_back(now() - t);
            t = now();
            sqliteRead(select, strov_column_id(file, k), bits, static_cast<size_t>(rows), plainOut);
            plain.push_back(now() - t);
        }
        if (plainOut != decoded) die(std::string(kinds[k]) + ": the reader and SQLite give different bytes");
        double ratio = median(reader) / median(plain);
        printf("| %s | %d | %.3f | %.3f | %.3f%s | <= 1.2 |\n", kinds[k], rows, median(reader) * 1e3,
               median(plain) * 1e3, ratio, ratio <= 1.2 ? "" : " (missed)");
        char line[96];
        snprintf(line, sizeof line, "ratio reader_decode_%s %.3f", kinds[k], ratio);
        ratios.push_back(line);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    strov_close(file);
    unlink(path.c_str());
    openVersusRead(writer, dir, openRows, std::max(3, repetitions / 4), ratios);
    for (const std::string &line : ratios) printf("%s\n", line.c_str());
    return 0;
}
