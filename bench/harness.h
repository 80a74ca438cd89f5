#ifndef STROV_BENCH_HARNESS_H
#define STROV_BENCH_HARNESS_H

/* Timing side by side, the result table, and the host data every scenario
   writes. */

#include <stdint.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/libraries.h"

/* One thing timed per repetition: setup and teardown are not timed. */
struct Contender {
    std::function<void()> setup;
    std::function<void()> timed;
    std::function<void()> teardown;
    /* Runs in the bench's own process: for a call timed inside a dataset
       that the bench holds open across the repetitions, which a child's
       writes would leave behind the parent's connection. */
    bool inParent = false;
};

/* The seconds of one contender over the repetitions. */
struct Timing {
    double min = 0;
    double median = 0;
    double max = 0;
    std::vector<double> runs; /* one per repetition, in repetition order */
};

/* Runs every contender once per repetition, each run in a child process of
   its own, so that no contender is charged another's allocations, page
   faults or dirty pages: the child runs setup, the timed part and teardown,
   and reports the seconds of the timed part. Before each run the page cache's
   dirty pages are written out (untimed). The order rotates from one
   repetition to the next (A B, B A, ...), so that none always runs first.
   What setup and teardown change in the parent's memory stays in the child.
   A Failure thrown in a child stops the scenario in the parent with its
   text. */
std::vector<Timing> alternate(const std::vector<Contender> &contenders, int repetitions);

double median(std::vector<double> values);

/* Monotonic seconds. */
double now();

/* One line of the table, one ratio of library to baseline. */
struct Row {
    std::string scenario;
    std::string baseline;
    int64_t n = 0;
    Timing libraryTime;
    Timing baselineTime;
    double ratio = 0;    /* median of the pairs' ratios (library / baseline), unless the goal says otherwise */
    double ratioLow = 0; /* the spread of the pairs' ratios, 0 when not paired */
    double ratioHigh = 0;
    double bytes = 0;      /* what MB/s is computed from, 0 for none */
    std::string memory;    /* peak memory, where measured */
    std::string goal;      /* the figure to reach, as text */
    std::string ratioName; /* the name of the "ratio NAME VALUE" line */
    bool met = true;
};

/* The row's ratio as the median of the ratios of the pairs of runs of one
   repetition (numerator's run over denominator's), with their spread. */
void pairedRatio(Row &row, const Timing &numerator, const Timing &denominator);

struct Context {
    std::string directory; /* temporary files, on the disk under test */
    bool quick = false;
    std::vector<int32_t> sizes;
    int repetitions = 5;
    std::string selfPath;
    std::unique_ptr<hostkit::Writer> v3, v2, v1; /* each library's writer */
    std::string library3;                        /* the path of version 3's library */
    std::string v3Missing, v2Missing, v1Missing; /* empty when loaded */
    std::vector<Row> rows;
    std::vector<std::string> notes;
};

/* A size as the tables and ratio names show it: "1e6", "5e7", or the number
   itself. */
std::string shortCount(int64_t n);

/* A path for a temporary file of the run; any file there is removed. */
std::string temporaryPath(const Context &context, const std::string &name);
void removeFile(const std::string &path);

/* A library call returned 0 or null: the scenario stops with this text. */
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void require(bool ok, const std::string &what);

/* The error callback given to the libraries: prints SQLite's message. */
extern "C" void benchErrorCallback(const char *message);

/* Host arrays of one size, filled from a fixed seed. */
struct HostData {
    int32_t n = 0;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<unsigned char> bits;      /* ceil(n / 8) bytes */
    std::vector<unsigned char> str4Codes; /* ceil(n / 4) bytes, codes 0 to 3 */
    std::vector<int32_t> strCodes;        /* codes into strings */
    std::vector<std::string> stringStore;
    std::vector<const char *> strings;     /* 100 category names */
    std::vector<const char *> str4Strings; /* four names */
};
HostData makeHostData(int32_t n, bool numericOnly);

/* n row labels of 8 to 16 bytes, in one block. */
struct Labels {
    std::vector<char> store;
    std::vector<const char *> pointers;
};
Labels makeLabels(int32_t n);

uint64_t nextRandom(uint64_t &state);

#endif
