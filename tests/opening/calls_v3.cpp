/* The opening tests' calls through libstrov3. */
#include "hostkit/strov3_exports.h"
#include "tests/opening/calls.h"
#include "tests/strovread/writer_support.h"
#include "tests/strovread/writers.h"

namespace openingtest {

namespace {

const hostkit::Strov3Exports &api()
{
    static const hostkit::Strov3Exports loaded = readertest::loadExports(STROV3_LIBRARY, hostkit::resolveStrov3);
    return loaded;
}

void *open(Open how, const char *path)
{
    // Each way has its own case, which is why has() can answer true without looking. The two bare
    // ways differ in the last argument alone: 0 for bare, 1 for bareNew.
    switch (how) {
        case Open::start:
            return api().startDataset(path, "opening", readertest::rows, keepMessage);
        case Open::reopen:
            return api().reopenDataset(path, keepMessage);
        case Open::bare:
            return api().openStrov(path, keepMessage, 0);
        case Open::bareNew:
            return api().openStrov(path, keepMessage, 1);
    }
    return nullptr;
}

bool has(Open)
{
    return true;
}

int32_t addColumn(void *handle, const char *name)
{
    // Built once with one value for each row of the file; its length must follow the row count
    // passed to startDataset.
    static const std::vector<int32_t> values(readertest::rows, 7);
    return api().addIntColumn(static_cast<Dataset *>(handle), name, values.data(), 0);
}

int32_t addEntry(void *handle, const char *name)
{
    return api().setMetaData(static_cast<Dataset *>(handle), "STROV", name, "value", nullptr, 0, 0);
}

void end(void *handle, Open)
{
    // The way of opening plays no part here: started, reopened and bare handles all end through
    // the same call.
    api().endDataset(static_cast<Dataset *>(handle), 0);
}

} // namespace

const Writer &writerV3()
{
    static const Writer w = {3, open, has, addColumn, addEntry, end};
    return w;
}

} // namespace openingtest
