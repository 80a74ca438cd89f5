#ifndef STROV_TESTS_OPENING_SUPPORT_H
#define STROV_TESTS_OPENING_SUPPORT_H

/* What the opening tests look at around a call: the files of a directory,
   the dataset a reader finds, the fixture files of each version. */

#include <string>
#include <vector>

namespace openingtest {

/* The names in a directory, sorted, "." and ".." left out. */
std::vector<std::string> namesIn(const std::string &directory);

/* A complete file of that version, through its library (version 1 by SQL
   where the library is not built). */
void writeFixture(int version, const std::string &path);

/* What the reader says of a path: "code|message" for a refusal, else
   "version V, C columns" and, when verify, "|" and strov_verify's result,
   then "|" and each problem it found. */
std::string readerSays(const std::string &path, bool verify = false);

/* The column names of the file, by SQL, one a line. */
std::string columnNames(const std::string &path);

} // namespace openingtest

#endif
