/* Parses a CSV file as strov import does and drops every cell: the time it
   takes is what the import's time is measured against. With --keep it reads
   the table into memory as the import does, and stops there. */

#include <cstdio>
#include <string>

#include "tools/strov/csv/csv_reader.h"

int main(int argc, char **argv)
{
    bool keep = argc == 3 && std::string(argv[1]) == "--keep";
    if (argc != 2 && !keep) {
        std::fprintf(stderr, "usage: strov_parse_only [--keep] INPUT.csv\n");
        return 2;
    }
    size_t rows = 0, cells = 0;
    std::string error;
    strovtool::CsvTable table;
    bool ok = keep ? strovtool::readCsv(argv[2], strovtool::CsvOptions(), table, nullptr, error)
                   : strovtool::parseCsvOnly(argv[1], rows, cells, error);
    if (keep) {
        rows = table.rowCount;
        cells = rows * table.columns.size();
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%zu rows, %zu cells\n", rows, cells);
    return 0;
}
