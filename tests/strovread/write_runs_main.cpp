/* strovread_write_runs VERSION PATH RUNS [EMPTY_RUN...]: a file written in
   RUNS runs through the writer library (see writers.h). */
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/strovread/writers.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: strovread_write_runs VERSION PATH RUNS [EMPTY_RUN...]\n");
        return 2;
    }
    std::vector<int> empty;
    for (int i = 4; i < argc; ++i) empty.push_back(std::atoi(argv[i]));
    try {
        if (std::atoi(argv[1]) == 3)
            readertest::writeV3Runs(argv[2], std::atoi(argv[3]), empty);
        else
            readertest::writeV2Runs(argv[2], std::atoi(argv[3]), empty);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "strovread_write_runs: %s\n", e.what());
        return 1;
    }
    return 0;
}
