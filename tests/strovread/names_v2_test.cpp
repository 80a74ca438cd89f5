/* Version-2 column properties of any name, written through the library's
   documented calls: every such file reopens, takes a second run and reads
   back through the reader, and verify finds nothing wrong. */
#include <gtest/gtest.h>

#include "hostkit/strov2_exports.h"
#include "strovread/strovread.h"
#include "tests/strovread/names_support.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writer_support.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

const hostkit::Strov2Exports &api()
{
    // Loaded at the first call, which comes after the haveVersion check, so a skipped test never
    // gets here.
    static const hostkit::Strov2Exports loaded = loadExports(STROV2_LIBRARY, hostkit::resolveStrov2);
    return loaded;
}

// The column and label arrays are passed without a length, so each must hold this many entries.
const int32_t rowCount = 3;

} // namespace

TEST(HostNames, Version2PropertiesOfAnyNameReopenAndReadBack)
{
    if (!haveVersion(2)) GTEST_SKIP() << "no version-2 library on this processor";
    const hostkit::Strov2Exports &a = api();
    const std::vector<std::string> names = hostNames();
    const std::vector<const char *> namePointers = pointersTo(names);
    const std::vector<int32_t> ints = {1, 2, 3};
    const std::vector<std::string> labelTexts = {"r1", "r2", "r3"};
    const std::vector<const char *> labels = pointersTo(labelTexts);
    std::vector<std::string> valueTexts;
    // The index keeps the values apart and the name brings its odd bytes into them: f = 3 gives
    // "p3it's", and the empty name at f = 1 gives "p1".
    for (size_t f = 0; f < names.size(); ++f) valueTexts.push_back("p" + std::to_string(f) + names[f]);
    const std::vector<const char *> values = pointersTo(valueTexts);
    TempDir dir;
    const std::string path = dir.path("names.strov");

    writerMessages.clear();
    Dataset *ds = a.startDataset(path.c_str(), "names", rowCount, failOnMessage);
    ASSERT_NE(ds, nullptr);
    // The properties come before the column because addIntColumn then takes one value for each, in
    // the order of namePointers.
    ASSERT_EQ(a.addColumnProperties(ds, namePointers.data(), static_cast<int32_t>(names.size())), 1);
    ASSERT_EQ(a.addIntColumn(ds, "first", ints.data(), 0, values.data()), 1);
    ASSERT_EQ(a.addRowLabels(ds, "key", labels.data()), 1);
    a.endDataset(ds, 1, 0);
    ASSERT_EQ(writerMessages, std::vector<std::string>{});
    expectReadsBack(path, rowCount, 1);

    ds = a.reopenDataset(path.c_str(), failOnMessage);
    // A message may quote a name of up to 10000 bytes, so only its start is shown.
    ASSERT_NE(ds, nullptr) << (writerMessages.empty() ? "" : writerMessages[0].substr(0, 200));
    ASSERT_EQ(a.addIntColumn(ds, "second", ints.data(), 0, nullptr), 1);
    for (size_t f = 0; f < names.size(); ++f) {
        // One entry per column: the -1 is not expected to replace the first column's text, while
        // the second column gets f, with 0 a real value.
        const std::vector<int32_t> ranks = {-1, static_cast<int32_t>(f)};
        ASSERT_EQ(a.setColumnPropertyIntValues(ds, names[f].c_str(), ranks.data(), nullptr), 1);
    }
    a.endDataset(ds, 0, 0);
    ASSERT_EQ(writerMessages, std::vector<std::string>{});
    expectReadsBack(path, rowCount, 2);

    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(fieldNames(file, 0), names);
    for (size_t f = 0; f < names.size(); ++f) {
        SCOPED_TRACE(names[f].substr(0, 40));
        // For f = 3 this expects "3:p3it's" from the first run and "1:3" from the second.
        EXPECT_EQ(fieldValues(file, 0, static_cast<int64_t>(f), 2),
                  (std::vector<std::string>{"3:" + valueTexts[f], "1:" + std::to_string(f)}));
    }
    // Asks SQLite directly, without the reader.
    EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
}
