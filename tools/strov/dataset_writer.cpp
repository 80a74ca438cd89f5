/*
 * Passes the steps of writing a dataset on to a loaded library through hostkit::Writer.
 * resolveWriter must succeed first; startWriter then sets the dataset handle that the add
 * functions need, and endWriter or abandonWriter closes the run and clears it.
 */
#include "tools/strov/dataset_writer.h"

#include <cstdio>
#include <vector>

#include "tools/strov/progress.h"

namespace strovtool {

namespace {

// Has C linkage because the library calls it back through the pointer that startWriter hands over.
extern "C" void printLibraryMessage(const char *message)
{
    std::fprintf(stderr, "strov: %s\n", message);
}

} // namespace

bool resolveWriter(const LoadedLibrary &library, Writer &writer, std::string &error)
{
    const char *identity = hostkit::identityExport(writer.version);
    // Looked for before the other exports, so that a library of another version is reported as
    // such and not as one that lacks some function. The message replaces the one from findExport.
    if (!findExport(library, identity, error)) {
        error = library.path + " is not a version-" + std::to_string(writer.version) +
                " Strov library (it does not export " + identity + ")";
        return false;
    }
    std::vector<std::string> missing;
    writer.library = hostkit::loadWriter(writer.version, library.handle, missing);
    if (!writer.library) error = library.path + " does not export " + missing.front();
    return writer.library != nullptr;
}

bool startWriter(Writer &writer, const std::string &path, const std::string &name, int32_t rows)
{
    writer.dataset = writer.library->startDataset(path.c_str(), name.c_str(), rows, printLibraryMessage);
    return writer.dataset != nullptr;
}

bool addColumn(Writer &writer, const char *name, const ColumnValues &values)
{
    const hostkit::Writer &library = *writer.library;
    void *dataset = writer.dataset;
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
            // For strings, ints holds a code for each row and count is the size of the table, not
            // the number of rows.
            return library.addStrColumn(dataset, name, values.ints.data(), strings, count);
        case Kind::Str4:
            return library.addStr4Column(dataset, name, values.bytes.data(), strings, count);
    }
    return false;
}

bool addLabels(Writer &writer, const char *header, const char *const *labels)
{
    return writer.library->addRowLabels(writer.dataset, header, labels, showLabelWritten);
}

void endWriter(Writer &writer, bool vacuum)
{
    writer.library->endDataset(writer.dataset, vacuum);
    writer.dataset = nullptr;
}

void abandonWriter(Writer &writer)
{
    // Does nothing when no run is open, so it may be called after endWriter or a failed
    // startWriter.
    if (!writer.dataset) return;
    writer.library->abandonDataset(writer.dataset);
    writer.dataset = nullptr;
}

} // namespace strovtool
