// Paths on Windows: UTF-8 text, converted to the UTF-16 names of the file
// system, for SQLite's win32 VFS, the start's delete of the file at the path
// and the reader's look at the path before it opens it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "strov3/strov3.h"
#include "strovread/strovread.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

std::wstring wide(const std::string &utf8)
{
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.pop_back();
    return out;
}

// The names in dir, as UTF-8.
std::vector<std::string> namesIn(const std::string &dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((wide(dir) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string utf8(WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
        utf8.pop_back();
        names.push_back(utf8);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void writeWide(const std::string &path, const std::string &bytes)
{
    FILE *file = _wfopen(wide(path).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

} // namespace

TEST(WindowsPaths, ANonAsciiNameIsTheFileOfThatName)
{
    TempDir dir;
    const std::string sub = dir.path("r\xc3\xa9sum\xc3\xa9s"); // résumés
    const std::string name = "donn\xc3\xa9"
                             "es \xce\xb1\xce\xb2 \xe2\x82\xac.strov"; // données αβ €.strov
    ASSERT_TRUE(CreateDirectoryW(wide(sub).c_str(), nullptr));
    const std::string path = sub + "/" + name;
    // Whatever was at the path is deleted by the start, under its own name.
    writeWide(path, "not a dataset file");

    messages.clear();
    Dataset *ds = startDataset(path.c_str(), "paths", 2, collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages.front());
    int32_t values[2] = {4, 5};
    EXPECT_EQ(addIntColumn(ds, "v", values, 0), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(namesIn(sub), std::vector<std::string>{name});

    strov_error error;
    strov_file *file = strov_open(path.c_str(), &error);
    ASSERT_NE(file, nullptr) << error.message;
    EXPECT_EQ(strov_row_count(file), 2);
    EXPECT_EQ(strov_column_count(file), 1);
    strov_close(file);

    ds = reopenDataset(path.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    rollback(ds);
    EXPECT_EQ(namesIn(sub), std::vector<std::string>{name});
}

TEST(WindowsPaths, TheReaderRefusesADirectoryAndAMissingFile)
{
    TempDir dir;
    const std::string folder = dir.path("\xc3\xa9t\xc3\xa9");
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    strov_error error;
    EXPECT_EQ(strov_open(folder.c_str(), &error), nullptr);
    EXPECT_EQ(error.code, STROV_ERROR_OPEN);
    EXPECT_EQ(std::string(error.message), folder + ": is a directory");

    const std::string missing = dir.path("missing.strov");
    EXPECT_EQ(strov_open(missing.c_str(), &error), nullptr);
    EXPECT_EQ(error.code, STROV_ERROR_OPEN);
    EXPECT_EQ(std::string(error.message), missing + ": No such file or directory");
}

// A FIFO cannot exist on Windows, but a directory can stand where SQLite
// keeps a journal or a log: every open refuses it before SQLite opens
// anything, and the file stays as it was.
TEST(WindowsPaths, ADirectoryBesideTheFileIsRefusedByEveryOpen)
{
    for (const std::string suffix : {"-journal", "-wal"}) {
        SCOPED_TRACE(suffix);
        TempDir dir;
        const std::string path = dir.path("d.strov");
        messages.clear();
        Dataset *ds = startDataset(path.c_str(), "beside", 1, collectMessage);
        ASSERT_NE(ds, nullptr);
        endDataset(ds, 0);
        const std::string before = fileBytes(path);
        ASSERT_FALSE(before.empty());
        const std::string side = path + suffix;
        ASSERT_TRUE(CreateDirectoryW(wide(side).c_str(), nullptr));

        strov_error error;
        EXPECT_EQ(strov_open(path.c_str(), &error), nullptr);
        EXPECT_EQ(error.code, STROV_ERROR_OPEN);
        EXPECT_EQ(std::string(error.message),
                  suffix == "-journal" ? path + ": its journal " + side + " is not a regular file"
                                       : path + ": a write-ahead log " + side +
                                             " lies beside it; dataset files never use one, and reading would "
                                             "create files beside it");

        EXPECT_EQ(reopenDataset(path.c_str(), collectMessage), nullptr);
        EXPECT_EQ(startDataset(path.c_str(), "again", 1, collectMessage), nullptr);
        EXPECT_EQ(openStrov(path.c_str(), collectMessage, 0), nullptr);
        EXPECT_EQ(messages, std::vector<std::string>(3, "unable to open database file"));
        EXPECT_TRUE(fileBytes(path) == before) << "the file changed";
        EXPECT_TRUE(GetFileAttributesW(wide(side).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(namesIn(dir.path("")).size(), 2u);
    }
}
