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
   (reader median over SQLite median; the goal is at most 1.2). Run by
   scripts/bench. */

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

} // namespace

int main(int argc, char **argv)
{
    std::string dir = ".";
    int32_t rows = 1000000;
    int repetitions = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--dir")
            dir = argv[i + 1];
        else if (flag == "--rows")
            rows = static_cast<int32_t>(atof(argv[i + 1]));
        else if (flag == "--repetitions")
            repetitions = atoi(argv[i + 1]);
        else
            die("usage: strov_reader_bench [--dir DIR] [--rows N] [--repetitions R]");
    }
    const char *library = getenv("STROV_BENCH_LIBRARY3") ? getenv("STROV_BENCH_LIBRARY3") : STROV_BENCH_LIBRARY3;
    const std::string path = dir + "/reader-decode.strov";
    writeFile(loadWriter(library), path, rows);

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
    for (const std::string &line : ratios) printf("%s\n", line.c_str());
    sqlite3_finalize(select);
    sqlite3_close(db);
    strov_close(file);
    unlink(path.c_str());
    return 0;
}
