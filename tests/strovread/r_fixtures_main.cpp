/* strovread_r_fixtures DIR: the files the R package's tests read, written
   through the writer libraries and damaged with SQL.

   DIR/v3.strov, DIR/v2.strov, DIR/v1.strov: the complete files of
   writers.h (the nine rows of data()).
   DIR/hostile/NAME.strov: the complete files damaged by the shared hostile
   tables (every refused schema, every row count no one agrees on) and by a
   few damages met only when a column is read. DIR/hostile.tsv has one line
   per file: its name, then the code and the message of the reader's first
   failure when the file is opened and then every column read in order and
   the labels, which is what read_strov does, so the R tests can hold the
   condition to the reader's own code and message. */
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "strovread/strovread.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_files.h"

using namespace readertest;
using namespace strovtest;

namespace {

void writeFresh(int version, const std::string &path)
{
    std::remove(path.c_str());
    writeVersion(version, path);
}

/* The reader's first failure on the file, read as read_strov reads it. */
std::pair<int, std::string> firstFailure(const std::string &path)
{
    strov_error error{};
    strov_file *file = strov_open(path.c_str(), &error);
    if (file == nullptr) return {error.code, error.message};
    std::pair<int, std::string> failure{STROV_OK, ""};
    for (int64_t k = 0; k < strov_column_count(file) && failure.first == STROV_OK; ++k) {
        std::vector<char> buffer(strov_column_decoded_size(file, k) + 1);
        int code = strov_read_column(file, k, buffer.data(), buffer.size());
        if (code != STROV_OK) failure = {code, strov_last_error(file)};
    }
    if (failure.first == STROV_OK) {
        int code = strov_label_rows(file, 0, strov_row_count(file), nullptr, nullptr, nullptr);
        if (code != STROV_OK) failure = {code, strov_last_error(file)};
    }
    strov_close(file);
    return failure;
}

/* Damages a complete file of each version meets only when a column is
   read. */
struct ColumnDamage {
    const char *what;
    int version;
    const char *sql;
};

const ColumnDamage columnDamages[] = {
    {"v3 string code past the table", 3, "UPDATE col_data SET string_values = X'6100' WHERE name = 'colour';"},
    {"v2 str4 code past a short table", 2, "UPDATE col_data SET string_values = X'6100' WHERE name = 'grade';"},
    {"v1 data as text", 1, "UPDATE col_data SET data = 'abcd' WHERE name = 'count';"},
    {"v3 unknown type", 3, "UPDATE col_data SET type = 9 WHERE name = 'ratio';"},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: strovread_r_fixtures DIR\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir + "/hostile");
        std::vector<int> versions;
        for (int version : {3, 2, 1})
            if (haveVersion(version)) versions.push_back(version);
        for (int version : versions) writeFresh(version, dir + "/v" + std::to_string(version) + ".strov");

        std::ofstream list(dir + "/hostile.tsv");
        auto add = [&](const std::string &name, int version, auto damage) {
            const std::string path = dir + "/hostile/" + name + ".strov";
            writeFresh(version, path);
            damage(path);
            std::pair<int, std::string> failure = firstFailure(path);
            list << name << '\t' << failure.first << '\t' << failure.second << '\n';
        };
        for (int version : versions) {
            const std::string prefix = "v" + std::to_string(version) + "_";
            for (const HostileSchema &c : schemasFor(refusedSchemas(), version))
                add(prefix + caseName(c.what), version, [&](const std::string &path) { buildSchema(path, c); });
            for (const HostileRows &c : hostileRows())
                add(prefix + caseName(c.what), version, [&](const std::string &path) { exec(path, c.damage); });
        }
        for (const ColumnDamage &c : columnDamages)
            if (haveVersion(c.version))
                add(caseName(c.what), c.version, [&](const std::string &path) { exec(path, c.sql); });
        if (!list) throw std::runtime_error("cannot write " + dir + "/hostile.tsv");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "strovread_r_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
