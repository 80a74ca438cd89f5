/* The opening tests' calls through libstrov2. */
#include "hostkit/strov2_exports.h"
#include "tests/opening/calls.h"
#include "tests/strovread/writer_support.h"
#include "tests/strovread/writers.h"

namespace openingtest {

namespace {

const hostkit::Strov2Exports &api()
{
    // A child forked after the first call inherits the loaded table; one forked before it loads
    // its own.
    static const hostkit::Strov2Exports loaded = readertest::loadExports(STROV2_LIBRARY, hostkit::resolveStrov2);
    return loaded;
}

void *open(Open how, const char *path)
{
    if (how == Open::start) return api().startDataset(path, "opening", readertest::rows, keepMessage);
    if (how == Open::reopen) return api().reopenDataset(path, keepMessage);
    return nullptr;
}

bool has(Open how)
{
    // Has to agree with open(), where the two bare ways fall through to null.
    return how == Open::start || how == Open::reopen;
}

int32_t addColumn(void *handle, const char *name)
{
    static const std::vector<int32_t> values(readertest::rows, 7);
    return api().addIntColumn(static_cast<Dataset *>(handle), name, values.data(), 0, nullptr);
}

int32_t addEntry(void *handle, const char *name)
{
    return api().setMetaData(static_cast<Dataset *>(handle), 1, name, "value");
}

void end(void *handle, Open how)
{
    // The second argument is true for a started file and false for a reopened one, so a handle
    // must be ended with the same way it was opened with.
    api().endDataset(static_cast<Dataset *>(handle), how == Open::start, 0);
}

} // namespace

const Writer &writerV2()
{
    static const Writer w = {2, open, has, addColumn, addEntry, end};
    return w;
}

} // namespace openingtest
