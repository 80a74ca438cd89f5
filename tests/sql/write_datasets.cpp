/* strov_sql_write_datasets DIR: the complete file of each version the
   writers were built for (v1.strov, v2.strov, v3.strov) in DIR.
   strov_sql_write_datasets --rows PATH N: a version-3 file of N rows, the
   int32 column "i" (the row's number from 0, a missing value every 1000th
   row), the double "x" (i / 4), the string column "s" and labels; the file
   of the benchmark and of the tests that cross blocks. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tests/sql/datasets.h"
#include "tests/strovread/writers.h"

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--rows") == 0) {
            sqltest::writeRows(argv[2], std::atoll(argv[3]));
            return 0;
        }
        if (argc != 2) {
            std::fprintf(stderr, "usage: strov_sql_write_datasets DIR | --rows PATH N\n");
            return 2;
        }
        const std::string dir = argv[1];
        if (readertest::haveVersion(3)) readertest::writeV3(dir + "/v3.strov");
        if (readertest::haveVersion(2)) readertest::writeV2(dir + "/v2.strov");
        if (readertest::haveVersion(1)) readertest::writeV1(dir + "/v1.strov");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "strov_sql_write_datasets: %s\n", e.what());
        return 1;
    }
}
