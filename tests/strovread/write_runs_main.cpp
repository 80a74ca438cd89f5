/* strovread_write_runs VERSION PATH RUNS [EMPTY_RUN...]: a file written in
   RUNS runs through the writer library, one column a run (see writers.h).
   strovread_write_runs VERSION PATH --plan PLAN [--no-labels]: the columns
   of each run by PLAN, counts separated by commas, NxK for K runs of N
   columns ("3,1x999": 3 columns, then 999 runs of one); --no-labels
   (version 3) writes no labels. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "tests/strovread/writers.h"

namespace {

std::vector<int> parsePlan(const std::string &text)
{
    std::vector<int> plan;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t times = item.find('x');
        int columns = std::stoi(item.substr(0, times));
        int count = times == std::string::npos ? 1 : std::stoi(item.substr(times + 1));
        if (columns < 0 || count < 1) throw std::invalid_argument("bad plan item " + item);
        plan.insert(plan.end(), static_cast<size_t>(count), columns);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return plan;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: strovread_write_runs VERSION PATH RUNS [EMPTY_RUN...]\n"
                             "       strovread_write_runs VERSION PATH --plan PLAN [--no-labels]\n");
        return 2;
    }
    try {
        const bool v3 = std::atoi(argv[1]) == 3;
        if (std::strcmp(argv[3], "--plan") == 0) {
            if (argc < 5) throw std::invalid_argument("--plan needs a plan");
            std::vector<int> plan = parsePlan(argv[4]);
            const bool labels = !(argc > 5 && std::strcmp(argv[5], "--no-labels") == 0);
            if (v3)
                readertest::writeV3Plan(argv[2], plan, labels);
            else
                readertest::writeV2Plan(argv[2], plan, labels);
            return 0;
        }
        std::vector<int> empty;
        for (int i = 4; i < argc; ++i) empty.push_back(std::atoi(argv[i]));
        if (v3)
            readertest::writeV3Runs(argv[2], std::atoi(argv[3]), empty);
        else
            readertest::writeV2Runs(argv[2], std::atoi(argv[3]), empty);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "strovread_write_runs: %s\n", e.what());
        return 1;
    }
    return 0;
}
