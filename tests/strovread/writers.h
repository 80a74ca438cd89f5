#ifndef STROV_TESTS_STROVREAD_WRITERS_H
#define STROV_TESTS_STROVREAD_WRITERS_H

/* Dataset files written through the writer libraries, loaded with dlopen
   (they export the same names, so no binary links more than one). Every
   writer stores the same nine rows, so that a reader's output can be compared
   with these arrays. */

#include <cstdint>
#include <string>
#include <vector>

namespace readertest {

const int32_t rows = 9; // not a multiple of 8 or 4: the last packed byte is partial

struct Data {
    std::vector<unsigned char> flags; // one 0/1 per row
    std::vector<int32_t> ints;        // with the missing code at row 2
    std::vector<float> floats;        // with the missing code at row 3
    std::vector<double> doubles;      // with negative infinity at row 4
    std::vector<int32_t> codes;       // into strings, the missing code at row 5
    std::vector<std::string> strings; // non-ASCII and empty texts
    std::vector<unsigned char> str4;  // one code 0..3 per row
    std::vector<std::string> str4Strings;
    std::vector<std::string> labels;
};
const Data &data();

/* The column names each writer stores, in order. */
std::vector<std::string> v3Names();
std::vector<std::string> v2Names();
std::vector<std::string> v1Names();

/* Whether a writer library was built for this processor (version 1 ships
   for 64-bit hosts only). */
bool haveVersion(int version);

/* A complete file: every kind, labels, metadata and, in version 3, aux
   fields of both tables; in versions 1 and 2 a column property. */
void writeV3(const std::string &path);
void writeV2(const std::string &path);
void writeV1(const std::string &path);
/* The complete file of that version. */
void writeVersion(int version, const std::string &path);

/* A file written in runs: run r (from 1) adds plan[r - 1] columns, the
   kinds of the complete file in turn (past the first of each kind, the name
   gets the column's number); the first run also writes the labels, unless
   withLabels is false. */
void writeV3Plan(const std::string &path, const std::vector<int> &plan, bool withLabels = true);
void writeV2Plan(const std::string &path, const std::vector<int> &plan, bool withLabels = true);

/* One column a run, none in a run listed in emptyRuns. */
std::vector<int> runsPlan(int runs, const std::vector<int> &emptyRuns);

/* Column k (from 0) of a plan: names[k], or past them the name of its kind
   and k. */
std::string planColumnName(const std::vector<std::string> &names, int k);

/* writeVNPlan of runsPlan(runs, emptyRuns). */
void writeV3Runs(const std::string &path, int runs, const std::vector<int> &emptyRuns = {});
void writeV2Runs(const std::string &path, int runs, const std::vector<int> &emptyRuns = {});

} // namespace readertest

#endif
