// Labels stored through one statement over the host's array (without a
// callback) or one statement per label (with one) against the same labels
// stored the plain way, one bound insert per row: two files that must agree
// table by table, with the same result, messages, progress calls, digest and
// width, also where a row fails, where SQLite undoes the failing statement,
// where progress stops, and where the function cannot be used. Each callback
// comes with no statement running, so that the host may open a savepoint.

#include "common/writing/label_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "common/writing/label_table.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

struct Outcome {
    LabelRowsResult result;
    std::vector<std::string> messages;
    std::vector<int32_t> progressCalls;
    std::string digest;
    int64_t width;
    bool inRun;
};

std::vector<int32_t> *calls = nullptr;
int32_t stopAt = -1;
sqlite3 *progressDb = nullptr;
int lowerLimitAt = -1;
std::vector<int> storedWhenTold;    // rows in row_data at each call
std::vector<int> savepointWhenTold; // whether a savepoint could be opened then

int32_t progress(int32_t index)
{
    calls->push_back(index);
    sqlite3_stmt *count = nullptr;
    sqlite3_prepare_v2(progressDb, "SELECT COUNT(*) FROM row_data", -1, &count, nullptr);
    storedWhenTold.push_back(sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1);
    sqlite3_finalize(count);
    savepointWhenTold.push_back(sqlite3_exec(progressDb, "SAVEPOINT told; RELEASE told;", nullptr, nullptr, nullptr));
    if (index == lowerLimitAt) sqlite3_limit(progressDb, SQLITE_LIMIT_LENGTH, 10);
    return index == stopAt ? 0 : 1;
}

std::string digestText(MD5Context *digest)
{
    unsigned char bytes[16];
    char text[33];
    MD5Final(bytes, digest);
    formatDigestText(bytes, text);
    return text;
}

// The plain way: one bound statement per row, each row's bytes digested once
// stored, progress told after each, a failure reported and ending the rows.
LabelRowsResult insertPlainly(sqlite3 *db, const std::vector<const char *> &labels, MD5Context *digest, int64_t *width,
                              int32_t (*tell)(int32_t))
{
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO row_data (label) VALUES ( ? );", -1, &insert, nullptr) != SQLITE_OK) {
        collectMessage(sqlite3_errmsg(db));
        return labelRowsFailed;
    }
    LabelRowsResult result = labelRowsStored;
    for (size_t i = 0; i < labels.size(); i++) {
        int64_t length = static_cast<int64_t>(strlen(labels[i]));
        if (sqlite3_bind_text64(insert, 1, labels[i], static_cast<sqlite3_uint64>(length), SQLITE_STATIC,
                                SQLITE_UTF8) != SQLITE_OK ||
            sqlite3_step(insert) != SQLITE_DONE) {
            collectMessage(sqlite3_errmsg(db));
            result = labelRowsFailed;
            break;
        }
        sqlite3_reset(insert);
        md5UpdateBytes(digest, labels[i], length);
        if (length > *width) *width = length;
        if (tell != nullptr && tell(static_cast<int32_t>(i)) == 0) {
            result = labelRowsStopped;
            break;
        }
    }
    sqlite3_finalize(insert);
    return result;
}

struct Setting {
    std::string schema;                    // row_data and anything beside it
    bool withProgress;                     // a callback, that counts (and may stop or lower the limit)
    int32_t stop;                          // the index whose call returns 0, or -1
    int lowerLimit;                        // the index whose call lowers the length limit to 10, or -1
    bool transaction;                      // the labels go into an open transaction
    std::function<void(sqlite3 *)> before; // run just before the labels
};

// A file at path holding the labels, written plainly or not.
Outcome write(const std::string &path, const std::vector<const char *> &labels, const Setting &s, bool plainly)
{
    messages.clear();
    std::vector<int32_t> told;
    calls = &told;
    storedWhenTold.clear();
    savepointWhenTold.clear();
    stopAt = s.stop;
    lowerLimitAt = s.lowerLimit;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(registerLabelTable(db), SQLITE_OK);
    progressDb = db;
    exec(db, s.schema);
    if (s.transaction) exec(db, "BEGIN;");
    if (s.before) s.before(db);
    MD5Context digest;
    MD5Init(&digest);
    int64_t width = 0;
    int32_t (*tell)(int32_t) = s.withProgress ? progress : nullptr;
    LabelRowsResult result = plainly ? insertPlainly(db, labels, &digest, &width, tell)
                                     : insertLabelRows(db, labels.data(), static_cast<int32_t>(labels.size()), &digest,
                                                       &width, tell, collectMessage);
    bool inRun = sqlite3_get_autocommit(db) == 0;
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1000000);
    if (inRun) exec(db, "COMMIT;");
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << "a statement was left open";
    return {result, messages, told, digestText(&digest), width, inRun};
}

std::vector<std::string> makeLabels(int32_t count)
{
    std::vector<std::string> labels;
    for (int32_t i = 0; i < count; i++) {
        std::string label = i % 17 == 0 ? "" : "row " + std::to_string(i);
        if (i % 5 == 1) label += "\xc3\xa9'";
        labels.push_back(label);
    }
    return labels;
}

const char *const plainSchema = "CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT);";

} // namespace

TEST(LabelRows, OneStatementStoresWhatARowByRowInsertStores)
{
    struct Case {
        const char *what;
        int32_t count;
        Setting setting;
        LabelRowsResult result;
        int longAt = -1; // this label is 300 bytes, past the limit of 200 (or 10)
        int badAt = -1;  // this label is "bad"
    };
    const Setting plain = {plainSchema, false, -1, -1, true, nullptr};
    const Setting counted = {plainSchema, true, -1, -1, true, nullptr};
    const Case cases[] = {
        {"no labels", 0, plain, labelRowsStored},
        {"one label", 1, plain, labelRowsStored},
        {"many labels", 1234, plain, labelRowsStored},
        {"many labels, told of each", 1234, counted, labelRowsStored},
        {"rows before, ids go on",
         300,
         {plainSchema, true, -1, -1, true,
          [](sqlite3 *db) {
              exec(db, "INSERT INTO row_data (label) VALUES ('x'), ('y'); DELETE FROM row_data "
                       "WHERE label = 'y';");
          }},
         labelRowsStored},
        {"stopped at the first", 50, {plainSchema, true, 0, -1, true, nullptr}, labelRowsStopped},
        {"stopped in the middle", 250, {plainSchema, true, 149, -1, true, nullptr}, labelRowsStopped},
        {"stopped at the last", 250, {plainSchema, true, 249, -1, true, nullptr}, labelRowsStopped},
        // Label 150 is past the length limit: the statement keeps the rows
        // before it.
        {"a label too long", 250, plain, labelRowsFailed, 150},
        {"a label too long, told of each", 250, counted, labelRowsFailed, 150},
        // The callback lowers the limit after label 0: label 1 is too long.
        {"the limit lowered while told", 3, {plainSchema, true, -1, 0, true, nullptr}, labelRowsFailed, 1},
        // A constraint that may stop the statement makes SQLite undo it: the
        // rows go in again one by one.
        {"a constraint undoes the statement",
         250,
         {"CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT CHECK (label <> 'bad'));", true, -1, -1, true,
          nullptr},
         labelRowsFailed,
         -1,
         150},
        {"a constraint undoes the statement, without a callback",
         250,
         {"CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT CHECK (label <> 'bad'));", false, -1, -1, true,
          nullptr},
         labelRowsFailed,
         -1,
         150},
        {"a constraint passed",
         250,
         {"CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT CHECK (label <> 'none'));", true, -1, -1, true,
          nullptr},
         labelRowsStored},
        // A table of the file bears the function's name: row by row.
        {"the function's name taken",
         250,
         {std::string(plainSchema) + " CREATE TABLE strov_label_rows (label TEXT);", true, -1, -1, true, nullptr},
         labelRowsStored},
        {"the function's name taken, a label too long",
         250,
         {std::string(plainSchema) + " CREATE TABLE strov_label_rows (label TEXT);", false, -1, -1, true, nullptr},
         labelRowsFailed,
         150},
        {"no transaction", 250, {plainSchema, true, -1, -1, false, nullptr}, labelRowsStored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> texts = makeLabels(c.count);
        if (c.longAt >= 0) texts[static_cast<size_t>(c.longAt)] = std::string(300, 'x');
        if (c.badAt >= 0) texts[static_cast<size_t>(c.badAt)] = "bad";
        // Stored before the limit comes down, and past it: stored again
        // after, it would fail.
        if (c.setting.lowerLimit >= 0) texts[0] = "stored before the limit";
        const bool tooLong = c.longAt >= 0 && c.setting.lowerLimit < 0;
        std::vector<const char *> labels;
        for (const std::string &t : texts) labels.push_back(t.c_str());
        Setting setting = c.setting;
        auto limitFirst = [tooLong](sqlite3 *db) {
            if (tooLong) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 200);
        };
        if (!setting.before) setting.before = limitFirst;
        Outcome plainOutcome = write(dir.path("plain.db"), labels, setting, true);
        std::vector<int> plainStored = storedWhenTold;
        std::vector<int> plainSavepoints = savepointWhenTold;
        Outcome oneOutcome = write(dir.path("one.db"), labels, setting, false);
        EXPECT_EQ(oneOutcome.result, c.result);
        EXPECT_EQ(plainOutcome.result, c.result);
        EXPECT_EQ(oneOutcome.messages, plainOutcome.messages);
        EXPECT_EQ(oneOutcome.progressCalls, plainOutcome.progressCalls);
        // Each call came once its label was stored.
        EXPECT_EQ(storedWhenTold, plainStored);
        EXPECT_EQ(savepointWhenTold, plainSavepoints);
        EXPECT_EQ(savepointWhenTold, std::vector<int>(savepointWhenTold.size(), SQLITE_OK));
        EXPECT_EQ(oneOutcome.digest, plainOutcome.digest);
        EXPECT_EQ(oneOutcome.width, plainOutcome.width);
        EXPECT_EQ(oneOutcome.inRun, plainOutcome.inRun);
        EXPECT_EQ(tablesOf(dir.path("one.db")), tablesOf(dir.path("plain.db")));
        EXPECT_EQ(scalar(dir.path("one.db"), "PRAGMA integrity_check"), "ok");
        if (c.result == labelRowsFailed) {
            EXPECT_EQ(oneOutcome.messages.size(), 1u);
        }
    }
}

TEST(LabelRows, TheFunctionHasNoRowsWithoutASourceAndNoPlaceInAFile)
{
    TempDir dir;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.path("x.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(registerLabelTable(db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM strov_label_rows(?1)", -1, &s, nullptr), SQLITE_OK);
    // A value that is no pointer of the library's gives no source.
    sqlite3_bind_int(s, 1, 12345);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
    EXPECT_NE(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING strov_label_rows;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Stored SQL may not name it.
    EXPECT_EQ(sqlite3_exec(db, "CREATE VIEW v AS SELECT label FROM strov_label_rows;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "SELECT * FROM v;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(scalar(dir.path("x.db"), "SELECT group_concat(name) FROM sqlite_master"), "v");
}
