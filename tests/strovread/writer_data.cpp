/*
 * Supplies the rows, column names and run plans that the writers work from. The arrays are built
 * once, on the first data() call, and are constant from then on, so pointers into them stay valid
 * between calls. Run plans give the number of columns per run, and planColumnName turns the
 * running column number into a name.
 */
#include "writers.h"

#include <cmath>
#include <limits>

namespace readertest {

const Data &data()
{
    static const Data values = [] {
        Data d;
        const int32_t missingInt = std::numeric_limits<int32_t>::min();
        // The lowest float is minus max(); min() would be the smallest positive normal value.
        const float missingFloat = -std::numeric_limits<float>::max();
        for (int32_t i = 0; i < rows; ++i) {
            d.flags.push_back(i % 3 != 1);
            d.ints.push_back(i == 2 ? missingInt : i * 1000 - 3);
            d.floats.push_back(i == 3 ? missingFloat : 0.25f * static_cast<float>(i));
            d.doubles.push_back(i == 4 ? -std::numeric_limits<double>::infinity() : 1e300 / (i + 1));
            d.codes.push_back(i == 5 ? missingInt : i % 3);
            // Rows 0 to 8 get 0, 3, 2, 1, 0, 3, 2, 1, 0, so each code occurs.
            d.str4.push_back(static_cast<unsigned char>((i * 7) % 4));
            d.labels.push_back(i == 7 ? "r\xc3\xa9" + std::to_string(i) : "row" + std::to_string(i));
        }
        d.strings = {"red", "", "gr\xc3\xbcn"};
        d.str4Strings = {"a", "bb", "", "d"};
        return d;
    }();
    return values;
}

std::vector<int> runsPlan(int runs, const std::vector<int> &emptyRuns)
{
    std::vector<int> plan(static_cast<size_t>(runs > 0 ? runs : 0), 1);
    // Run numbers count from 1; those out of range are ignored and duplicates do no harm.
    for (int e : emptyRuns)
        if (e >= 1 && e <= runs) plan[static_cast<size_t>(e - 1)] = 0;
    return plan;
}

std::string planColumnName(const std::vector<std::string> &names, int k)
{
    const size_t kinds = names.size();
    const size_t index = static_cast<size_t>(k);
    return index < kinds ? names[index] : names[index % kinds] + " " + std::to_string(k);
}

std::vector<std::string> v3Names()
{
    return {"flags", "count", "ratio", "weight it's", "colour", "grade", "bare grade"};
}

std::vector<std::string> v2Names()
{
    return {"flags", "count", "ratio", "weight", "colour", "grade"};
}

std::vector<std::string> v1Names()
{
    return {"flags", "packed", "count", "weight", "colour", "grade"};
}

} // namespace readertest
