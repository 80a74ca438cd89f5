/* The opening tests' calls through libstrov1, where it is built. */
#include "tests/opening/calls.h"

#ifdef STROV1_LIBRARY
#include "hostkit/strov1_exports.h"
#include "tests/strovread/writer_support.h"
#include "tests/strovread/writers.h"

namespace openingtest {

namespace {

const hostkit::Strov1Exports &api()
{
    // Loaded at the first call and kept for the life of the process; later calls reuse the same
    // table.
    static const hostkit::Strov1Exports loaded = readertest::loadExports(STROV1_LIBRARY, hostkit::resolveStrov1);
    return loaded;
}

void *open(Open how, const char *path)
{
    // No callback is passed here, so told() can gather only what is printed. Other ways of opening
    // give null without a call into the library.
    return how == Open::start ? api().startDataset(path, "opening", readertest::rows) : nullptr;
}

bool has(Open how)
{
    return how == Open::start;
}

int32_t addColumn(void *handle, const char *name)
{
    // Only a pointer is passed on, so the vector needs as many values as the row count given to
    // startDataset.
    static const std::vector<int32_t> values(readertest::rows, 7);
    return api().addIntColumn(static_cast<Dataset *>(handle), name, values.data(), nullptr);
}

int32_t addEntry(void *, const char *)
{
    return 1;
}

void end(void *handle, Open)
{
    api().endDataset(static_cast<Dataset *>(handle));
}

} // namespace

bool haveWriterV1()
{
    return true;
}

const Writer &writerV1()
{
    static const Writer w = {1, open, has, addColumn, addEntry, end};
    return w;
}

} // namespace openingtest

#else

namespace openingtest {

bool haveWriterV1()
{
    return false;
}

const Writer &writerV1()
{
    // has() gives false for every way, so a caller that asks it first never reaches the null
    // pointers.
    static const Writer none = {1, nullptr, [](Open) { return false; }, nullptr, nullptr, nullptr};
    return none;
}

} // namespace openingtest

#endif
