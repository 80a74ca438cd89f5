/* Parses a CSV file as strov import does and drops every cell: the time it
   takes is what the import's time is measured against. */

#include <cstdio>
#include <string>

#include "tools/strov/csv_table.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: strov_parse_only INPUT.csv\n");
        return 2;
    }
    size_t rows = 0, cells = 0;
    std::string error;
    if (!strovtool::parseCsvOnly(argv[1], rows, cells, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%zu rows, %zu cells\n", rows, cells);
    return 0;
}
