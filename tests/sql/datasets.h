#ifndef STROV_TESTS_SQL_DATASETS_H
#define STROV_TESTS_SQL_DATASETS_H

#include <cstdint>
#include <string>

namespace sqltest {

/* A version-3 file of rows rows: int32 "i" = the row from 0 (missing every
   1000th row, from row 999), double "x" = i / 4, string "s" (one of "a", "b",
   "c" by i % 3) and the labels "r" + i. */
void writeRows(const std::string &path, int64_t rows);

/* A version-3 file of rows rows: the int32 column "first" and labels, the
   file the hostile rows damage. */
void writeFirst(const std::string &path, int32_t rows);

/* Reopens a version-3 file of rows rows and appends the int32 column
   name (the row's number from 0). */
void appendColumn(const std::string &path, const std::string &name, int32_t rows);

/* i of row k (from 0), or whether it is missing. */
inline bool rowsMissing(int64_t k)
{
    return k % 1000 == 999;
}

} // namespace sqltest

#endif
