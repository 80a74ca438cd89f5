/*
 * Drives one dataset through a loaded library's functions. resolveRun fills run.library, startRun
 * or reopenRun then sets run.dataset, and the add functions write through both, so they need a
 * successful start first. The matching end function, or abandonRun, gives the handle up and clears
 * it.
 */
#include "tools/strov/dataset/import_run.h"

#include <vector>

#include "tools/strov/dataset/tool_entry.h"
#include "tools/strov/messages.h"

namespace strovtool {

namespace {

extern "C" void printLibraryMessage(const char *message)
{
    printMessage(message);
}

} // namespace

bool resolveRun(const LoadedLibrary &library, ImportRun &run, std::string &error)
{
    // The identity export is looked up first, so that a library of another version is reported as
    // such and not by some export it lacks.
    const char *identity = hostkit::identityExport(run.version);
    if (!findExport(library, identity, error)) {
        error = library.path + " is not a version-" + std::to_string(run.version) +
                " Strov library (it does not export " + identity + ")";
        return false;
    }
    std::vector<std::string> missing;
    run.library = hostkit::loadWriter(run.version, library.handle, missing);
    // Taking the front relies on loadWriter listing at least one name whenever it returns null.
    if (!run.library) error = library.path + " does not export " + missing.front();
    return run.library != nullptr;
}

bool startRun(ImportRun &run, const std::string &path, const std::string &name, int32_t rows)
{
    run.dataset = run.library->startDataset(path.c_str(), name.c_str(), rows, printLibraryMessage);
    return run.dataset != nullptr;
}

bool reopenRun(ImportRun &run, const std::string &path)
{
    run.dataset = run.library->reopenDataset(path.c_str(), printLibraryMessage);
    return run.dataset != nullptr;
}

bool addColumn(ImportRun &run, const char *name, const ColumnValues &values)
{
    const hostkit::Writer &library = *run.library;
    void *dataset = run.dataset;
    // The length of the string table, not the number of rows, which startRun has already given the
    // library.
    const int32_t count = static_cast<int32_t>(values.strings.size());
    const char *const *strings = values.strings.data();
    switch (values.kind) {
        case Kind::Bool:
            return library.addBoolColumn(dataset, name, values.bytes.data());
        case Kind::Int:
            return library.addIntColumn(dataset, name, values.ints.data());
        case Kind::Double:
            return library.addDoubleColumn(dataset, name, values.doubles.data());
        case Kind::String:
            return library.addStrColumn(dataset, name, values.ints.data(), strings, count);
        case Kind::Str4:
            return library.addStr4Column(dataset, name, values.bytes.data(), strings, count);
    }
    return false;
}

bool addLabels(ImportRun &run, const char *header, const char *const *labels)
{
    return run.library->addRowLabels(run.dataset, header, labels, nullptr);
}

bool addToolEntry(ImportRun &run, const std::string &value)
{
    const char *names[] = {kToolEntryName};
    const char *values[] = {value.c_str()};
    // One pair is handed over, so only a result of 1 means it was stored.
    return run.library->setDatasetMetaData(run.dataset, names, values, 1) == 1;
}

void endRun(ImportRun &run, bool vacuum)
{
    run.library->endDataset(run.dataset, vacuum);
    // Cleared so that a later abandonRun finds nothing to do.
    run.dataset = nullptr;
}

void endReopenedRun(ImportRun &run)
{
    run.library->endReopenedDataset(run.dataset, false);
    run.dataset = nullptr;
}

void abandonRun(ImportRun &run)
{
    // Null when the run never started or has already ended, so callers can abandon on any failure
    // path.
    if (!run.dataset) return;
    run.library->abandonDataset(run.dataset);
    run.dataset = nullptr;
}

} // namespace strovtool
