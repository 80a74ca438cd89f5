/* strov_reader_bench: the reader's column decode against SQLite's own read of
   the same blob. A version-3 file of one column of each kind is written
   through the version-3 library; then, per kind, strov_read_column into a
   caller's buffer is timed against what a user of plain SQLite does to get
   the same buffer: step "SELECT data FROM col_data WHERE id = ?" and copy
   sqlite3_column_blob out, the stored bytes as they are for the fixed-width
   kinds and, for booleans and Str4 codes, unpacked to a byte per row with
   the plain loop. The reader does that much and more: it checks the length
   and checks string codes against the table.

   Each read is the first on a connection of its own, in a process of its
   own. Prints one Markdown line per kind and "ratio reader_decode_KIND X"
   (the median of the pairs' ratios, reader over SQLite; the goal is at
   most 1.2).

   Then the open against the whole read: a file of 2*10^6 rows (--open-rows)
   and 15 columns of every kind, one of them a string column of a distinct
   string per row, with labels; strov_open and strov_close alone are timed
   against opening it, reading every column, every string table (block and
   offsets) and every label, and closing it: "ratio c_open_vs_read X" (goal
   at most 0.02: the open costs the same whatever the rows).

   Every line is pairs of runs, each run a process of its own, in
   alternating order (--pairs, 9 by default). --only decode,open,labels,ranges runs
   some of the parts: --only labels --pairs 5 is a quick look at the labels.

   Run by scripts/bench. */

#include <dlfcn.h>
#ifdef __GLIBC__
#endif
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/free_memory.h"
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

/* Runs f in a child process of its own and gives the seconds it reports
   (f times its own part, its set-up outside the clock). */
double inChild(const std::function<double()> &f)
{
    int channel[2];
    if (pipe(channel) != 0) die("pipe failed");
    fflush(nullptr);
    releaseFreedHeap();
    pid_t child = fork();
    if (child < 0) die("fork failed");
    if (child == 0) {
        close(channel[0]);
        holdFreeMemory();
        double seconds = f();
        if (write(channel[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    double seconds = -1;
    if (read(channel[0], &seconds, sizeof seconds) != sizeof seconds) die("a timed child gave no result");
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seconds;
}

/* Pairs of a and b, each run a process of its own, A B then B A: the median
   of the pairs' ratios and their spread. */
struct Paired {
    double a = 0, b = 0, ratio = 0, low = 0, high = 0;
};
Paired pairs(const std::function<double()> &a, const std::function<double()> &b, int count)
{
    std::vector<double> as, bs, ratios;
    for (int r = 0; r < count; ++r) {
        double ta, tb;
        if (r % 2 == 0) {
            ta = inChild(a);
            tb = inChild(b);
        } else {
            tb = inChild(b);
            ta = inChild(a);
        }
        as.push_back(ta);
        bs.push_back(tb);
        ratios.push_back(ta / tb);
    }
    Paired p;
    p.a = median(as);
    p.b = median(bs);
    p.ratio = median(ratios);
    p.low = *std::min_element(ratios.begin(), ratios.end());
    p.high = *std::max_element(ratios.begin(), ratios.end());
    return p;
}

void printPaired(const char *what, long long n, const char *a, const char *b, const Paired &p, double goal,
                 const char *ratioName, std::vector<std::string> &ratios)
{
    printf("| %s | %lld | %s %.3f | %s %.3f | %.3f (%.3f-%.3f) %s | <= %.2f |\n", what, n, a, p.a * 1e3, b, p.b * 1e3,
           p.ratio, p.low, p.high, p.ratio <= goal ? "met" : "missed", goal);
    char line[128];
    snprintf(line, sizeof line, "ratio %s %.4f %s", ratioName, p.ratio, p.ratio <= goal ? "met" : "missed");
    ratios.push_back(line);
}

/* The labels: strov_labels and strov_label_rows (in ranges of 65536)
   against the plain loop a user of SQLite writes, read-only and without a
   mutex; the open outside the clock in both. The loop against itself first
   shows the run's noise. */
void labels(const Writer &w, const std::string &dir, int32_t rows, int count, std::vector<std::string> &ratios)
{
    const std::string path = dir + "/reader-labels.strov";
    {
        std::vector<std::string> texts(static_cast<size_t>(rows));
        std::vector<const char *> labels;
        for (int32_t i = 0; i < rows; ++i) texts[static_cast<size_t>(i)] = "label " + std::to_string(i * 7919L);
        for (const std::string &t : texts) labels.push_back(t.c_str());
        void *ds = w.startDataset(path.c_str(), "labels", rows, onError);
        if (!ds || !w.addRowLabels(ds, "key", labels.data(), nullptr)) die("cannot write " + path);
        w.endDataset(ds, 0);
    }
    // keep: the texts copied into one block, as a caller that wants them
    // must, with an offset per text.
    auto plainLoop = [&](bool keep) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die("cannot open " + path);
        double t = now();
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT label FROM row_data ORDER BY id;", -1, &select, nullptr);
        size_t bytes = 0, n = 0;
        std::string block;
        std::vector<int64_t> offsets;
        if (keep) offsets.reserve(static_cast<size_t>(rows) + 1);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(select, 0);
            const size_t length = static_cast<size_t>(sqlite3_column_bytes(select, 0));
            bytes += length + (text ? 1 : 0);
            if (keep) {
                block.append(reinterpret_cast<const char *>(text), length + 1);
                offsets.push_back(static_cast<int64_t>(block.size()));
            }
            ++n;
        }
        sqlite3_finalize(select);
        t = now() - t;
        sqlite3_close(db);
        if (n != static_cast<size_t>(rows) || bytes == 0) die("the plain loop read another count");
        return t;
    };
    auto plain = [&] { return plainLoop(false); };
    auto keeping = [&] { return plainLoop(true); };
    auto whole = [&] {
        strov_file *file = openOrDie(path);
        double t = now();
        const char *bytes = nullptr;
        const int64_t *offsets = nullptr;
        const unsigned char *nulls = nullptr;
        if (strov_labels(file, &bytes, &offsets, &nulls) != STROV_OK || !bytes) die(strov_last_error(file));
        t = now() - t;
        strov_close(file);
        return t;
    };
    auto ranged = [&] {
        strov_file *file = openOrDie(path);
        double t = now();
        for (int64_t first = 0; first < rows; first += 65536) {
            const char *bytes = nullptr;
            const int64_t *offsets = nullptr;
            const unsigned char *nulls = nullptr;
            const int64_t n = std::min<int64_t>(65536, rows - first);
            if (strov_label_rows(file, first, n, &bytes, &offsets, &nulls) != STROV_OK) die(strov_last_error(file));
        }
        t = now() - t;
        strov_close(file);
        return t;
    };
    printf("\n| what | N | reader (ms) | baseline (ms) | ratio (spread of the pairs) | goal |\n"
           "|---|---|---|---|---|---|\n");
    printPaired("labels, noise", rows, "SELECT label ... ORDER BY id", "the same", pairs(plain, plain, count), 1.3,
                "c_labels_plain_loop_noise", ratios);
    printPaired("labels, whole", rows, "strov_labels", "SELECT label ... ORDER BY id", pairs(whole, plain, count), 1.3,
                "c_labels_vs_plain_loop", ratios);
    printPaired("labels, whole", rows, "strov_labels", "the same loop keeping the texts in one block",
                pairs(whole, keeping, count), 1.3, "c_labels_vs_plain_loop_keeping", ratios);
    printPaired("labels, in ranges of 65536", rows, "strov_label_rows", "SELECT label ... ORDER BY id",
                pairs(ranged, plain, count), 1.3, "c_label_rows_vs_plain_loop", ratios);
    unlink(path.c_str());
}

/* A long column read range by range against one 4 times shorter, and the
   last 10 rows of the long one against its first 10. */
void ranges(const Writer &w, const std::string &dir, int count, std::vector<std::string> &ratios)
{
    // Columns of 5*10^6 and 2*10^7 int32 rows (20 and 80 MB), read in ranges
    // of 65536 rows as export reads them.
    const int32_t shortRows = 5000000, longRows = 20000000;
    const std::string shortPath = dir + "/reader-short.strov", longPath = dir + "/reader-long.strov";
    for (int32_t n : {shortRows, longRows}) {
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i;
        const std::string &p = n == shortRows ? shortPath : longPath;
        void *ds = w.startDataset(p.c_str(), "ranges", n, onError);
        if (!ds || !w.addIntColumn(ds, "x", values.data(), 0)) die("cannot write " + p);
        w.endDataset(ds, 0);
    }
    auto inRanges = [](const std::string &p) {
        return [p] {
            strov_file *file = openOrDie(p);
            const int64_t n = strov_row_count(file);
            std::vector<int32_t> out(65536);
            double t = now();
            for (int64_t first = 0; first < n; first += 65536) {
                const int64_t count = std::min<int64_t>(65536, n - first);
                if (strov_read_column_rows(file, 0, first, count, out.data(), out.size() * 4) != STROV_OK)
                    die(strov_last_error(file));
            }
            t = now() - t;
            strov_close(file);
            return t;
        };
    };
    printPaired("int32 column 4 times as long, ranges of 65536", longRows, "2e7 rows", "5e6 rows",
                pairs(inRanges(longPath), inRanges(shortPath), count), 5.0, "c_ranges_4x_length", ratios);
    // Ten rows at either end, after a first read of the column (the file is
    // open, as a lazy reader holds it).
    auto tenRows = [&](bool last) {
        return [&, last] {
            strov_file *file = openOrDie(longPath);
            int32_t out[10];
            if (strov_read_column_rows(file, 0, 0, 10, out, sizeof out) != STROV_OK ||
                strov_read_column_rows(file, 0, longRows - 10, 10, out, sizeof out) != STROV_OK)
                die(strov_last_error(file));
            double t = now();
            for (int k = 0; k < 100; ++k)
                if (strov_read_column_rows(file, 0, last ? longRows - 10 : 0, 10, out, sizeof out) != STROV_OK)
                    die(strov_last_error(file));
            t = now() - t;
            strov_close(file);
            return t;
        };
    };
    printPaired("last 10 rows against first 10 of 80 MB (100 reads each, open file)", longRows, "last 10", "first 10",
                pairs(tenRows(true), tenRows(false), count), 2.0, "c_last_10_vs_first_10", ratios);
    // The same on a file just opened: the first read far into a blob walks
    // its page chain once.
    auto freshTen = [&](bool last) {
        return [&, last] {
            strov_file *file = openOrDie(longPath);
            int32_t out[10];
            double t = now();
            if (strov_read_column_rows(file, 0, last ? longRows - 10 : 0, 10, out, sizeof out) != STROV_OK)
                die(strov_last_error(file));
            t = now() - t;
            strov_close(file);
            return t;
        };
    };
    printPaired("last 10 rows against first 10 of 80 MB, first read after the open", longRows, "last 10", "first 10",
                pairs(freshTen(true), freshTen(false), count), 2.0, "c_last_10_vs_first_10_fresh", ratios);
    unlink(shortPath.c_str());
    unlink(longPath.c_str());
}

/* Each kind's strov_read_column against SQLite's read of the same blob. */
void decode(const Writer &writer, const std::string &dir, int32_t rows, int count, std::vector<std::string> &ratios)
{
    const std::string path = dir + "/reader-decode.strov";
    writeFile(writer, path, rows);

    strov_error error;
    strov_file *file = strov_open(path.c_str(), &error);
    if (!file) die(error.message);
    sqlite3 *db = nullptr;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT data FROM col_data WHERE id = ?;", -1, &select, nullptr) != SQLITE_OK)
        die("cannot read " + path + " through SQLite");

    printf("| kind | N | strov_read_column median (ms) | SQLite blob read (and unpack) median (ms) "
           "| ratio (spread of the pairs) | goal |\n|---|---|---|---|---|---|\n");
    const int64_t columns = strov_column_count(file);
    for (int64_t k = 0; k < columns; ++k) {
        const size_t size = strov_column_decoded_size(file, k);
        const int kind = strov_column_kind(file, k);
        const int bits = kind == STROV_KIND_BOOL ? 1 : kind == STROV_KIND_STR4 ? 2 : 0;
        const int64_t id = strov_column_id(file, k);
        {
            // The same bytes from both, once, before anything is timed.
            std::vector<unsigned char> decoded(size), plainOut(size);
            if (strov_read_column(file, k, decoded.data(), decoded.size()) != STROV_OK) die(strov_last_error(file));
            sqliteRead(select, id, bits, static_cast<size_t>(rows), plainOut);
            if (plainOut != decoded) die(std::string(kinds[k]) + ": the reader and SQLite give different bytes");
        }
        // Each a first read on a connection of its own, into memory already
        // touched: the open and the buffer outside the clock.
        auto reader = [&] {
            strov_file *own = openOrDie(path);
            std::vector<unsigned char> out(size);
            double t = now();
            if (strov_read_column(own, k, out.data(), out.size()) != STROV_OK) die(strov_last_error(own));
            t = now() - t;
            strov_close(own);
            return t;
        };
        auto plain = [&] {
            sqlite3 *own = nullptr;
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(own, "SELECT data FROM col_data WHERE id = ?;", -1, &statement, nullptr) !=
                    SQLITE_OK)
                die("cannot read " + path + " through SQLite");
            std::vector<unsigned char> out(size);
            double t = now();
            sqliteRead(statement, id, bits, static_cast<size_t>(rows), out);
            t = now() - t;
            sqlite3_finalize(statement);
            sqlite3_close(own);
            return t;
        };
        const Paired p = pairs(reader, plain, count);
        printf("| %s | %d | %.3f | %.3f | %.3f (%.3f-%.3f) %s | <= 1.2 |\n", kinds[k], rows, p.a * 1e3, p.b * 1e3,
               p.ratio, p.low, p.high, p.ratio <= 1.2 ? "met" : "missed");
        char line[96];
        snprintf(line, sizeof line, "ratio reader_decode_%s %.3f %s", kinds[k], p.ratio,
                 p.ratio <= 1.2 ? "met" : "missed");
        ratios.push_back(line);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    strov_close(file);
    unlink(path.c_str());
}

/* strov_open and strov_close alone against opening the file and reading
   every column, string table and label, each run a process of its own. */
void openVersusRead(const Writer &w, const std::string &dir, int32_t rows, int count, std::vector<std::string> &ratios)
{
    const std::string path = dir + "/reader-open.strov";
    writeWideFile(w, path, rows);
    readWhole(path); // read back once before anything is timed
    auto open = [&] {
        double t = now();
        strov_close(openOrDie(path));
        return now() - t;
    };
    auto whole = [&] {
        double t = now();
        readWhole(path);
        return now() - t;
    };
    const Paired p = pairs(open, whole, count);
    printf("\n| what | N | strov_open median (ms) | whole read median (ms) | ratio (spread of the pairs) | goal |\n"
           "|---|---|---|---|---|---|\n"
           "| 15 columns and labels | %d | %.3f | %.3f | %.4f (%.4f-%.4f) %s | <= 0.02 |\n",
           rows, p.a * 1e3, p.b * 1e3, p.ratio, p.low, p.high, p.ratio <= 0.02 ? "met" : "missed");
    char line[96];
    snprintf(line, sizeof line, "ratio c_open_vs_read %.4f %s", p.ratio, p.ratio <= 0.02 ? "met" : "missed");
    ratios.push_back(line);
    unlink(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = ".";
    int32_t rows = 1000000;
    int32_t openRows = 2000000;
    int pairCount = 9;
    std::string only = "decode,open,labels,ranges";
    // Every flag takes a value: a lone one (--help) is refused rather than
    // ignored, which would run the whole benchmark in the current directory.
    const char *usage = "usage: strov_reader_bench [--dir DIR] [--rows N] [--open-rows N] [--pairs P] "
                        "[--only decode,open,labels,ranges]";
    if (argc % 2 == 0) die(usage);
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--dir")
            dir = argv[i + 1];
        else if (flag == "--rows")
            rows = static_cast<int32_t>(atof(argv[i + 1]));
        else if (flag == "--open-rows")
            openRows = static_cast<int32_t>(atof(argv[i + 1]));
        else if (flag == "--pairs")
            pairCount = atoi(argv[i + 1]);
        else if (flag == "--only")
            only = argv[i + 1];
        else
            die(usage);
    }
    auto wanted = [&](const char *part) {
        return ("," + only + ",").find(std::string(",") + part + ",") != std::string::npos;
    };
    const char *library = getenv("STROV_BENCH_LIBRARY3") ? getenv("STROV_BENCH_LIBRARY3") : STROV_BENCH_LIBRARY3;
    const Writer writer = loadWriter(library);
    std::vector<std::string> ratios;
    if (wanted("decode")) decode(writer, dir, rows, pairCount, ratios);
    if (wanted("open")) openVersusRead(writer, dir, openRows, pairCount, ratios);
    if (wanted("labels")) labels(writer, dir, openRows, pairCount, ratios);
    if (wanted("ranges")) ranges(writer, dir, pairCount, ratios);
    for (const std::string &line : ratios) printf("%s\n", line.c_str());
    return 0;
}
