/* Version-1 files through libstrov1, where it is built. */
#include "writers.h"

#ifdef STROV1_LIBRARY
#include "strov1/strov1.h"
#include "writer_support.h"

namespace readertest {

namespace {

struct Api {
    void *lib = loadLibrary(STROV1_LIBRARY);
    READER_IMPORT(lib, startDataset);
    READER_IMPORT(lib, endDataset);
    READER_IMPORT(lib, setDatasetMetaData);
    READER_IMPORT(lib, setColumnMetaNames);
    READER_IMPORT(lib, addBoolColumn);
    READER_IMPORT(lib, addPackedBoolColumn);
    READER_IMPORT(lib, addIntColumn);
    READER_IMPORT(lib, addDoubleColumn);
    READER_IMPORT(lib, addStrColumn);
    READER_IMPORT(lib, addStr4Column);
    READER_IMPORT(lib, addRowLabels);
};

}  // namespace

bool haveVersion(int)
{
    return true;
}

void writeV1(const std::string &path)
{
    static const Api a;
    const Data &d = data();
    Dataset *ds = a.startDataset(path.c_str(), "reader v1", rows);
    need(ds != nullptr, "v1 startDataset");
    const char *metaNames[] = {"source"}, *metaValues[] = {"reader test"};
    need(a.setDatasetMetaData(ds, metaNames, metaValues, 1) == 1, "v1 setDatasetMetaData");
    const char *propertyNames[] = {"origin"};
    need(a.setColumnMetaNames(ds, propertyNames, 1) == 1, "v1 setColumnMetaNames");
    const char *property[] = {"p0"};
    // Bytes other than 0 and 1 are true: the reader gives 1.
    std::vector<unsigned char> bytes = d.flags;
    bytes[0] = 7;
    need(a.addBoolColumn(ds, "flags", bytes.data(), property) == 1, "v1 addBoolColumn");
    std::vector<unsigned char> bits = packBits(d.flags);
    std::vector<uint32_t> words = {static_cast<uint32_t>(bits[0] | (bits[1] << 8)) | 0xffff0000u, 0xdeadbeefu};
    need(a.addPackedBoolColumn(ds, "packed", words.data(), 2, nullptr) == 1, "v1 addPackedBoolColumn");
    need(a.addIntColumn(ds, "count", d.ints.data(), property) == 1, "v1 addIntColumn");
    need(a.addDoubleColumn(ds, "weight", d.doubles.data(), nullptr) == 1, "v1 addDoubleColumn");
    std::vector<const char *> strings = pointers(d.strings), strings4 = pointers(d.str4Strings);
    need(a.addStrColumn(ds, "colour", d.codes.data(), strings.data(), 3, 0, nullptr) == 1, "v1 addStrColumn");
    std::vector<unsigned char> codes4 = packStr4(d.str4);
    need(a.addStr4Column(ds, "grade", codes4.data(), strings4.data(), 4, 2, nullptr) == 1, "v1 addStr4Column");
    std::vector<const char *> labels = pointers(d.labels);
    need(a.addRowLabels(ds, "key", labels.data()) == 1, "v1 addRowLabels");
    a.endDataset(ds);
}

}  // namespace readertest

#else

namespace readertest {

bool haveVersion(int version)
{
    return version != 1;
}

void writeV1(const std::string &)
{
}

}  // namespace readertest

#endif
