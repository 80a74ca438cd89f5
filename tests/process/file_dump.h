#ifndef STROV_TESTS_PROCESS_FILE_DUMP_H
#define STROV_TESTS_PROCESS_FILE_DUMP_H

/* A dataset file read back whole through SQLite: its file-level settings, its
   schema, and every table row by row with exact storage classes and bytes.
   The one value that may differ between two runs of the same calls, the
   version-3 "create_time" entry, is checked for its form and then set aside. */

#include "tests/support/fixtures.h"

#include <string>
#include <vector>

namespace strovtest {

struct TableDump {
    std::string name;
    Rows rows;
};

struct FileDump {
    Rows settings;
    Rows schema;
    std::vector<TableDump> tables;
};

FileDump dumpFile(const std::string &file);

/* Adds a test failure, naming the table, row and column, for each place where
   actual differs from expected. */
void expectSameContent(const FileDump &expected, const FileDump &actual, const std::string &what);

} // namespace strovtest

#endif
