/* The host kit over the libraries built in this tree. */
#include "hostkit/writer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "tests/process/built_libraries.h"
#include "tests/support/fixtures.h"

using namespace strovtest;
using strovhost::libraryPath;

namespace {

// The versions a build for this processor ships: version 1 is for 64-bit
// hosts only.
std::vector<int> shippedVersions()
{
    // Newest first. The order counts: builtVersions() keeps it, and the two lists are later
    // compared element by element, so {2, 3} would not equal {3, 2}.
    if (std::string(STROV_ARCH_NAME) == "x64") return {3, 2, 1};
    return {3, 2};
}

// The libraries this build made. Each version shipped must be among them, or
// the tests over them would pass over nothing.
std::vector<int> builtVersions()
{
    std::vector<int> versions;
    for (int version : shippedVersions()) {
        // A missing library is reported without stopping the loop, and its version is left out of
        // the result. That keeps a null path from reaching dlopen(), which would answer with a
        // handle to the test program itself.
        EXPECT_NE(libraryPath(version), nullptr) << "no library of version " << version << " was built";
        if (libraryPath(version)) versions.push_back(version);
    }
    return versions;
}

// Loaded once and kept: a library that has started a dataset must stay loaded.
void *library(int version)
{
    // The version number is the index, so the four slots serve versions 1 to 3 and slot 0 stays
    // null. A higher version needs a larger array. A failed load leaves its slot null and is tried
    // again on the next call.
    static void *handles[4] = {};
    // RTLD_LOCAL keeps one library's names from serving another's lookups, which matters because
    // the versions share names. RTLD_NOW makes an unresolved symbol fail here rather than in the
    // middle of a later call.
    if (!handles[version]) handles[version] = dlopen(libraryPath(version), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handles[version], nullptr) << dlerror();
    return handles[version];
}

// The names of the global: section of a version script.
std::set<std::string> mapNames(int version)
{
    std::ifstream in(std::string(STROV_SOURCE_DIR) + "/strov" + std::to_string(version) + "/exports.map");
    EXPECT_TRUE(in) << "no exports.map of version " << version;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a "local:" label find() gives npos, and the whole text is kept.
    const std::string global = text.substr(0, text.find("local:"));
    std::set<std::string> names;
    // Only an identifier followed by a semicolon counts: "global: foo; bar;" gives foo and bar,
    // while the label itself, ended by a colon, is passed over.
    const std::regex name("([A-Za-z_][A-Za-z0-9_]*)\\s*;");
    for (std::sregex_iterator it(global.begin(), global.end(), name), end; it != end; ++it) names.insert((*it)[1]);
    return names;
}

TEST(HostKitExports, EachTableListsExactlyTheExportsOfItsVersionScript)
{
    // This reads only tables and version scripts, so version 1 is checked even on a processor that
    // has no library of it.
    for (int version : {3, 2, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::vector<std::string> listed = hostkit::exportNames(version);
        const std::set<std::string> unique(listed.begin(), listed.end());
        // The set drops repeats, so a name listed twice would pass the comparison below; the sizes
        // tell it apart.
        EXPECT_EQ(unique.size(), listed.size());
        EXPECT_EQ(unique, mapNames(version));
    }
}

TEST(HostKitExports, TheIdentityExportBelongsToItsVersionAlone)
{
    for (int version : {3, 2, 1})
        for (int other : {3, 2, 1})
            EXPECT_EQ(mapNames(other).count(hostkit::identityExport(version)), other == version ? 1u : 0u)
                << "identity of version " << version << " in version " << other;
}

TEST(HostKitExports, EveryLibraryOfThisProcessorWasBuiltAndLoads)
{
    EXPECT_EQ(builtVersions(), shippedVersions());
    for (int version : builtVersions()) EXPECT_NE(library(version), nullptr) << "version " << version;
}

TEST(HostKitExports, EachLibraryFillsItsVersionsTable)
{
    for (int version : builtVersions()) {
        std::vector<std::string> missing;
        std::unique_ptr<hostkit::Writer> writer = hostkit::loadWriter(version, library(version), missing);
        // A null writer ends the whole test here, before the calls below could use it.
        ASSERT_NE(writer, nullptr) << "version " << version << " misses " << hostkit::joinNames(missing);
        EXPECT_EQ(writer->version(), version);
        EXPECT_TRUE(missing.empty());
    }
}

TEST(HostKitExports, AnotherVersionsLibraryMissesTheNamesItLacks)
{
    // Tables of all three versions are tried, but only over libraries that exist: six pairs on
    // x64, and four where version 1 is not built.
    const std::vector<int> built = builtVersions();
    for (int version : {3, 2, 1})
        for (int other : built) {
            if (other == version) continue;
            SCOPED_TRACE("version " + std::to_string(version) + " table over version " + std::to_string(other));
            const std::set<std::string> exported = mapNames(other);
            // Filled in table order and compared as a vector, so loadWriter() has to report every
            // absent name, in that order, and not stop at the first.
            std::vector<std::string> expected;
            for (const std::string &name : hostkit::exportNames(version))
                if (!exported.count(name)) expected.push_back(name);
            std::vector<std::string> missing;
            EXPECT_EQ(hostkit::loadWriter(version, library(other), missing), nullptr);
            EXPECT_EQ(missing, expected);
        }
}

TEST(HostKitWriter, WritesColumnsLabelsAndMetadataOfEveryVersion)
{
    // The calls below pass bare pointers without lengths, so each array of values or labels must
    // hold the 3 rows given to startDataset().
    const std::vector<int32_t> ints = {7, -1, 2147483647};
    const std::vector<float> floats = {0.5f, -2.0f, 3.25f};
    const char *labels[] = {"a", "b", "c"};
    const char *names[] = {"source", "site"};
    const char *values[] = {"kit", "it's here"};
    for (int version : builtVersions()) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        const std::string path = dir.path("kit.strov");
        std::vector<std::string> missing;
        std::unique_ptr<hostkit::Writer> writer = hostkit::loadWriter(version, library(version), missing);
        ASSERT_NE(writer, nullptr);
        // The messages outlive one pass of the loop; without this, one version's message would
        // also fail the versions after it.
        messages.clear();
        void *dataset = writer->startDataset(path.c_str(), "kit", 3, collectMessage);
        ASSERT_NE(dataset, nullptr);
        EXPECT_EQ(writer->addIntColumn(dataset, "count", ints.data()), 1);
        EXPECT_EQ(writer->hasFloatColumns(), version != 1);
        // Version 1 refuses a float column by returning 0, and does so without a message, as the
        // check for empty messages below requires.
        EXPECT_EQ(writer->addFloatColumn(dataset, "ratio", floats.data()), version != 1 ? 1 : 0);
        EXPECT_EQ(writer->addRowLabels(dataset, "id", labels, nullptr), 1);
        EXPECT_EQ(writer->setDatasetMetaData(dataset, names, values, 2), 1);
        writer->endDataset(dataset, false);
        EXPECT_TRUE(messages.empty());

        // The expected rows follow the order of the add calls: count, then ratio. Version 1 has
        // count alone.
        Rows columns = {{text("count"), blob(bytesOf(ints))}};
        if (version != 1) columns.push_back({text("ratio"), blob(bytesOf(floats))});
        EXPECT_EQ(query(path, "SELECT name, data FROM col_data ORDER BY id;"), columns);
        // The filter is needed because the library keeps digest entries of its own in the same
        // table.
        EXPECT_EQ(query(path, "SELECT name, value FROM meta_data WHERE name IN ('source', 'site') ORDER BY rowid;"),
                  (Rows{{text("source"), text("kit")}, {text("site"), text("it's here")}}));
    }
}

TEST(HostKitWriter, ReopensAFileToAppendAndUpdatesItsDigestEntries)
{
    const std::vector<int32_t> first = {1, 2, 3}, second = {4, 5, 6};
    const char *labels[] = {"a", "b", "c"};
    for (int version : builtVersions()) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        const std::string path = dir.path("kit.strov");
        std::vector<std::string> missing;
        std::unique_ptr<hostkit::Writer> writer = hostkit::loadWriter(version, library(version), missing);
        ASSERT_NE(writer, nullptr);
        messages.clear();
        void *dataset = writer->startDataset(path.c_str(), "kit", 3, collectMessage);
        ASSERT_NE(dataset, nullptr);
        EXPECT_EQ(writer->addIntColumn(dataset, "a", first.data()), 1);
        EXPECT_EQ(writer->addRowLabels(dataset, "id", labels, nullptr), 1);
        writer->endDataset(dataset, false);
        EXPECT_EQ(writer->canRollBack(), version == 3);
        // No row count is passed when reopening, so the second column has to match the 3 rows
        // already in the file.
        void *reopened = writer->reopenDataset(path.c_str(), collectMessage);
        // Version 1 cannot reopen a file, so a null handle is the right result and the remaining
        // steps do not apply.
        if (version == 1) {
            EXPECT_EQ(reopened, nullptr);
            continue;
        }
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(writer->addIntColumn(reopened, "b", second.data()), 1);
        writer->endReopenedDataset(reopened, false);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(path, "SELECT name, data FROM col_data ORDER BY id;"),
                  (Rows{{text("a"), blob(bytesOf(first))}, {text("b"), blob(bytesOf(second))}}));
        // One digest entry of each kind, the chain of both runs.
        const std::string digests =
            version == 3 ? "SELECT value FROM meta_data WHERE name = 'field_MD5' ORDER BY table_name;"
                         : "SELECT value FROM meta_data WHERE name IN ('ColNameMD5', 'RowLabelMD5') ORDER BY name;";
        // Column names come first: the digest of "a" from the first run, chained with "b" from the
        // second. Then come the row labels a, b and c, joined as "abc"; the second run adds none.
        // An entry added beside the old one instead of replacing it would show as an extra row.
        EXPECT_EQ(query(path, digests), (Rows{{text(referenceChainedMd5(referenceMd5("a"), "b"))},
                                              {text(referenceChainedMd5(referenceMd5("abc"), ""))}}));
    }
}

} // namespace
