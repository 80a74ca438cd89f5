#include "tools/strov/dataset_writer.h"

#include <cstdio>

#include "tools/strov/progress.h"

namespace strovtool {

namespace {

extern "C" void printLibraryMessage(const char *message)
{
    std::fprintf(stderr, "strov: %s\n", message);
}

}  // namespace

bool resolveWriter(const LoadedLibrary &library, Writer &writer, std::string &error)
{
    switch (writer.version) {
    case 3: return resolveVersion3(library, writer.v3, error);
    case 2: return resolveVersion2(library, writer.v2, error);
    default: return resolveVersion1(library, writer.v1, error);
    }
}

bool startWriter(Writer &writer, const std::string &path, const std::string &name, int32_t rows)
{
    switch (writer.version) {
    case 3: writer.dataset = writer.v3.startDataset(path.c_str(), name.c_str(), rows, printLibraryMessage); break;
    case 2: writer.dataset = writer.v2.startDataset(path.c_str(), name.c_str(), rows, printLibraryMessage); break;
    default: writer.dataset = writer.v1.startDataset(path.c_str(), name.c_str(), rows); break;
    }
    return writer.dataset != nullptr;
}

bool addColumn(Writer &writer, const char *name, const ColumnValues &values)
{
    void *dataset = writer.dataset;
    const int32_t count = static_cast<int32_t>(values.strings.size());
    const char *const *strings = values.strings.data();
    switch (values.kind) {
    case Kind::Bool:
        if (writer.version == 3)
            return writer.v3.addBoolColumn(dataset, name, values.bytes.data(), 0);
        if (writer.version == 2)
            return writer.v2.addBoolColumn(dataset, name, values.bytes.data(), 0, nullptr);
        return writer.v1.addBoolColumn(dataset, name, values.bytes.data(), nullptr);
    case Kind::Int:
        if (writer.version == 3)
            return writer.v3.addIntColumn(dataset, name, values.ints.data(), 0);
        if (writer.version == 2)
            return writer.v2.addIntColumn(dataset, name, values.ints.data(), 0, nullptr);
        return writer.v1.addIntColumn(dataset, name, values.ints.data(), nullptr);
    case Kind::Double:
        if (writer.version == 3)
            return writer.v3.addDoubleColumn(dataset, name, values.doubles.data(), 0);
        if (writer.version == 2)
            return writer.v2.addDoubleColumn(dataset, name, values.doubles.data(), 0, nullptr);
        return writer.v1.addDoubleColumn(dataset, name, values.doubles.data(), nullptr);
    case Kind::String:
        if (writer.version == 3)
            return writer.v3.addStrColumn(dataset, name, values.ints.data(), strings, count, 0);
        if (writer.version == 2)
            return writer.v2.addStrColumn(dataset, name, values.ints.data(), strings, count, 0, nullptr);
        return writer.v1.addStrColumn(dataset, name, values.ints.data(), strings, count, 0, nullptr);
    case Kind::Str4:
        if (writer.version == 3)
            return writer.v3.addStr4Column(dataset, name, values.bytes.data(), strings, count, 0);
        if (writer.version == 2)
            return writer.v2.addStr4Column(dataset, name, values.bytes.data(), strings, count, 0, nullptr);
        return writer.v1.addStr4Column(dataset, name, values.bytes.data(), strings, count, 0, nullptr);
    }
    return false;
}

bool addLabels(Writer &writer, const char *header, const char *const *labels)
{
    if (writer.version == 3)
        return writer.v3.addRowLabels(writer.dataset, header, labels, showLabelWritten);
    if (writer.version == 2)
        return writer.v2.addRowLabels(writer.dataset, header, labels);
    return writer.v1.addRowLabels(writer.dataset, header, labels);
}

void endWriter(Writer &writer, bool vacuum)
{
    if (writer.version == 3)
        writer.v3.endDataset(writer.dataset, vacuum ? 1 : 0);
    else if (writer.version == 2)
        writer.v2.endDataset(writer.dataset, 1, vacuum ? 1 : 0);
    else
        writer.v1.endDataset(writer.dataset);
    writer.dataset = nullptr;
}

void abandonWriter(Writer &writer)
{
    if (!writer.dataset)
        return;
    if (writer.version == 3) {
        writer.v3.rollback(writer.dataset);
        writer.dataset = nullptr;
    } else {
        endWriter(writer, false);
    }
}

}  // namespace strovtool
