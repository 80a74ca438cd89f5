#ifndef STROV_TESTS_FAULTS_SCENARIOS_H
#define STROV_TESTS_FAULTS_SCENARIOS_H

/* The fault, kill and file-size checks, written once for every library that
   can reopen a file. A library's test supplies its run as a list of calls. */

#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"

namespace strovtest {

/* One run of the library under test on a file, with what its handle says. */
struct Run {
    std::vector<Step> steps;
    std::function<bool()> runLost;
};

struct Library {
    /* A whole run: start (reopen 0) or reopen, many writes, the end.
       tag keeps the names of one run apart from the previous one's. More than
       twenty calls must come before the end. */
    std::function<Run(const std::string &file, bool reopen, int32_t rows, int32_t vacuum, const std::string &tag)> run;
    /* Reopens the file, appends an int column named "after" and ends; the row
       count of the reopened handle, or -1 when a call failed or reported. */
    std::function<int32_t(const std::string &file)> appendAfter;
    /* Selects the stored column-name digest. */
    std::string columnDigestQuery;
};

struct Countdown {
    const char *name;
    bool reopen;
    int32_t vacuum;
    FaultOperation operation;
    int errorCode;
    bool persistent;
    bool mustFire; // the run performs this operation at least once
};

/* A countdown as gtest names a failing case: its name and what it arms. */
void PrintTo(const Countdown &countdown, std::ostream *os);

/* The countdowns every library runs. */
extern const Countdown countdowns[6];

/* Rows of the runs that spill into the file before they end, and of the
   small runs that write only when they commit. */
const int32_t spillRows = 3000;
const int32_t smallRows = 300;

/* The column arrays, labels and aux texts of a run of n rows. */
struct Arrays {
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<unsigned char> bits;
    std::vector<unsigned char> str4;
    std::vector<std::string> labelTexts;
    std::vector<const char *> labels;
    std::vector<std::string> unitTexts;
    std::vector<const char *> units;

    explicit Arrays(int32_t n)
        : doubles(n), ints(n), floats(n), bits((n + 7) / 8), str4((n + 3) / 4), labelTexts(n), labels(n), unitTexts(40),
          units(40)
    {
        for (int32_t i = 0; i < n; i++) {
            doubles[i] = i * 0.25 - 7;
            ints[i] = i * 3 - 11;
            floats[i] = static_cast<float>(i) / 8;
            if (i % 3 == 0) bits[i / 8] |= static_cast<unsigned char>(1 << (i % 8));
            str4[i / 4] |= static_cast<unsigned char>((i % 4) << (2 * (i % 4)));
            labelTexts[i] = "row-" + std::to_string(i);
            labels[i] = labelTexts[i].c_str();
        }
        for (size_t i = 0; i < units.size(); i++) {
            unitTexts[i] = "unit " + std::string(i % 5, '\'');
            units[i] = unitTexts[i].c_str();
        }
    }
};

inline const Arrays &arrays(int32_t n)
{
    static const Arrays spill(spillRows);
    static const Arrays small(smallRows);
    return n == spillRows ? spill : small;
}

/* Fails the nth operation for n = 1, 2, ... until a run meets no failure;
   after each, the file is the previous run or the whole new one. */
void countdownTest(const Library &library, const Countdown &countdown);

/* Kills a child after each of its first twenty calls of a reopened run. */
void killAfterCallsTest(const Library &library);

/* Kills a child at each write of a reopened run, the end included. */
void killAtEveryWriteTest(const Library &library);

/* Runs a reopened run under growing file size limits, SIGXFSZ ignored. */
void fileSizeLimitTest(const Library &library);

} // namespace strovtest

#endif
