#ifndef STROV_TESTS_STROV2_FIXTURE_H
#define STROV_TESTS_STROV2_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strov2/dataset.h"
#include "strov2/strov2.h"
#include "tests/support/fixtures.h"

namespace strov2test {

using namespace strovtest;

class Strov2 : public ::testing::Test {
protected:
    void SetUp() override { messages.clear(); }
    TempDir dir;
    std::string file = dir.path("set.strov");
};

// The digest entries of the file, in order: (name, value).
inline Rows digestEntries(const std::string &file)
{
    return query(file, "SELECT name, value FROM meta_data WHERE name IN ('ColNameMD5', 'RowLabelMD5') ORDER BY rowid");
}

// Statements still prepared on the handle's connection.
inline int openStatements(Dataset *ds)
{
    int count = 0;
    for (sqlite3_stmt *s = sqlite3_next_stmt(ds->db, nullptr); s != nullptr; s = sqlite3_next_stmt(ds->db, s)) count++;
    return count;
}

} // namespace strov2test

#endif
