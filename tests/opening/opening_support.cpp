/*
 * Describes files as plain strings and lists that tests can compare whole. Directory names are
 * sorted, column names come in id order with a newline after each, and a reader's answer is folded
 * into one line of text, whether it opened the file or refused it.
 */
#include "tests/opening/opening_support.h"

#include <dirent.h>

#include <algorithm>

#include "strovread/strovread.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

namespace openingtest {

std::vector<std::string> namesIn(const std::string &directory)
{
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (dir == nullptr) return names;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void writeFixture(int version, const std::string &path)
{
    if (version == 3) readertest::writeV3(path);
    if (version == 2) readertest::writeV2(path);
    if (version == 1) readertest::writeV1(path);
}

std::string readerSays(const std::string &path, bool verify)
{
    strov_error error;
    strov_file *file = verify ? strov_open_for_verify(path.c_str(), &error) : strov_open(path.c_str(), &error);
    if (file == nullptr) return std::to_string(error.code) + "|" + error.message;
    std::string said =
        "version " + std::to_string(strov_version(file)) + ", " + std::to_string(strov_column_count(file)) + " columns";
    if (verify) {
        int result = strov_verify(file);
        said += "|" + std::to_string(result);
        for (int64_t i = 0; i < strov_finding_count(file); ++i) {
            const strov_finding *finding = strov_finding_at(file, i);
            // Findings of other severities are left out, so a verified file without problems reads
            // like "version 3, 4 columns|0".
            if (finding->severity == 2) said += std::string("|") + finding->text;
        }
    }
    strov_close(file);
    return said;
}

std::string columnNames(const std::string &path)
{
    std::string names;
    // In id order a column added later comes last, which lets tests expect the old names followed
    // by the new one.
    for (const auto &row : strovtest::query(path, "SELECT name FROM col_data ORDER BY id"))
        names += row[0].bytes + "\n";
    return names;
}

} // namespace openingtest
