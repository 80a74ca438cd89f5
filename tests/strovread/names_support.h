#ifndef STROV_TESTS_STROVREAD_NAMES_SUPPORT_H
#define STROV_TESTS_STROVREAD_NAMES_SUPPORT_H

/* What the tests of aux field and property names share. */

#include <cstdint>
#include <string>
#include <vector>

#include "strovread/strovread.h"

namespace readertest {

/* Names SQL gives a meaning of their own, names of every length and byte,
   and names that differ only in the case of letters SQLite does not fold. */
std::vector<std::string> hostNames();

std::vector<const char *> pointersTo(const std::vector<std::string> &texts);

/* The names of table's extra fields (0 col_data, 1 row_data), in order. */
std::vector<std::string> fieldNames(strov_file *file, int table);

/* The values of extra field f for the first count ids, as "storage:bytes". */
std::vector<std::string> fieldValues(strov_file *file, int table, int64_t f, int64_t count);

/* The file opens, every column and the labels read, verify finds nothing
   wrong. */
void expectReadsBack(const std::string &path, int64_t rowCount, int64_t columnCount);

} // namespace readertest

#endif
