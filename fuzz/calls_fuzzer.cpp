// Random sequences of version-3 calls with hostile names and values.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/input.h"
#include "strov3/dataset.h"

namespace {

void quiet(const char *) {}

// Shared between progress and the cases that pass it, which set it before their call. The value -1
// matches no index counted from zero.
int32_t stopAt = -1;
int32_t progress(int32_t index)
{
    // Answers 0 at the chosen index and 1 elsewhere, so the input picks the point at which a call
    // hears 0.
    return index == stopAt ? 0 : 1;
}

// Rows a call of this input writes at most; the handle decides the count.
const int32_t maxRows = 4096;

// Owns generated strings together with the pointer array that list-taking calls expect. Use it in
// place: a copy's pointers would still lead to the original's strings.
struct Texts {
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
    Texts(Input &in, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++) texts.push_back(in.name());
        // Pointers are taken only when all strings are stored, because a growing vector moves its
        // strings and would leave earlier pointers dangling.
        for (const std::string &text : texts) pointers.push_back(text.c_str());
    }
    // An empty list goes out as a null array, to be passed with a count of zero.
    const char *const *data() const { return pointers.empty() ? nullptr : pointers.data(); }
};

std::string tableName(Input &in)
{
    // The two fixed names make it likely that a call reaches those tables; other draws use a
    // generated name.
    switch (in.below(4)) {
        case 0:
            return "col_data";
        case 1:
            return "row_data";
        default:
            return in.name();
    }
}

// Makes one call chosen by the input. The handle is passed by reference because some cases open
// one and others end it and set it to null. The value arrays are filled before the choice, so they
// use up input even when the chosen call ignores them.
void call(Input &in, Dataset *&ds)
{
    const std::string file = fuzzFile();
    int32_t rows = ds != nullptr ? ds->rowCount : 0;
    if (rows < 0 || rows > maxRows) rows = 0;
    // The extra element keeps data() non-null with zero rows, and covers the counts drawn with
    // below(rows + 2) further down, which can be one more than rows.
    std::vector<int32_t> ints(rows + 1);
    std::vector<double> doubles(rows + 1);
    std::vector<float> floats(rows + 1);
    std::vector<unsigned char> bytes(rows + 1);
    for (int32_t i = 0; i <= rows; i++) {
        // The values start at -1, so string columns also receive codes that are negative or past
        // the end of their list.
        ints[i] = static_cast<int32_t>(in.below(7)) - 1;
        doubles[i] = ints[i] / 3.0;
        floats[i] = static_cast<float>(doubles[i]);
        // One byte a row is more than the packed bool and 2-bit columns need.
        bytes[i] = in.byte();
    }
    switch (in.below(20)) {
        case 0:
            // A file is opened only while no handle is held, since overwriting ds would lose the
            // open one. The row count drawn here starts at -3, so negative and zero counts are
            // tried too.
            if (ds == nullptr)
                ds = startDataset(file.c_str(), in.name().c_str(), static_cast<int32_t>(in.below(70)) - 3, quiet);
            break;
        case 1:
            if (ds == nullptr) ds = reopenDataset(file.c_str(), quiet);
            break;
        case 2:
            if (ds == nullptr) ds = openStrov(file.c_str(), quiet, in.flag());
            break;
        case 3:
            if (ds != nullptr) endDataset(ds, in.flag());
            // The handle has been given up, so it is cleared to keep later calls in the sequence
            // from using it.
            ds = nullptr;
            break;
        case 4:
            if (ds != nullptr) rollback(ds);
            ds = nullptr;
            break;
        case 5:
            // From here on the calls are made even when ds is null, so a missing handle is among
            // the inputs tried. The temporary name lives until the call returns.
            addBoolColumn(ds, in.name().c_str(), bytes.data(), static_cast<int32_t>(in.below(5)));
            break;
        case 6:
            addIntColumn(ds, in.name().c_str(), ints.data(), static_cast<int32_t>(in.below(5)));
            break;
        case 7:
            addDoubleColumn(ds, in.name().c_str(), doubles.data(), 0);
            break;
        case 8:
            addFloatColumn(ds, in.name().c_str(), floats.data(), 0);
            break;
        case 9: {
            Texts strings(in, in.below(6));
            addStrColumn(ds, in.name().c_str(), ints.data(), strings.data(),
                         static_cast<int32_t>(strings.pointers.size()), 0);
            break;
        }
        case 10: {
            Texts strings(in, in.below(7));
            addStr4Column(ds, in.name().c_str(), bytes.data(), strings.data(),
                          static_cast<int32_t>(strings.pointers.size()), static_cast<int32_t>(in.below(5)));
            break;
        }
        case 11:
            addMetaData(ds, in.name().c_str(), in.name().c_str());
            break;
        case 12: {
            // Separate statements draw the input in a fixed order; within one argument list the
            // compiler may choose the order.
            std::string table = tableName(in);
            std::string entry = in.name();
            std::string value = in.name();
            bool nullValue = in.below(4) == 0;
            void *aux = nullptr;
            int32_t length = 0;
            if (in.flag()) {
                length = static_cast<int32_t>(in.below(40));
                // The added byte keeps the request above zero when the length is 0.
                aux = malloc(length + 1);
                for (int32_t i = 0; i < length; i++) static_cast<unsigned char *>(aux)[i] = in.byte();
            }
            setMetaData(ds, table.c_str(), entry.c_str(), nullValue ? nullptr : value.c_str(), aux, length, in.flag());
            break;
        }
        case 13: {
            Texts labels(in, rows);
            // The stop index and the callback are drawn separately, so an index may be set while
            // no callback is passed.
            stopAt = in.flag() ? static_cast<int32_t>(in.below(rows + 1)) : -1;
            addRowLabels(ds, in.name().c_str(), labels.data(), in.flag() ? progress : nullptr);
            break;
        }
        case 14:
            addAuxField(ds, tableName(in).c_str(), in.name().c_str());
            break;
        case 15: {
            std::string table = tableName(in);
            // The draw gives -1 for no stop, or a small index near the start of the list.
            stopAt = static_cast<int32_t>(in.below(8)) - 1;
            setAuxFieldIntValues(ds, table.c_str(), in.name().c_str(), ints.data(),
                                 static_cast<int32_t>(in.below(rows + 2)), in.flag() ? progress : nullptr);
            break;
        }
        case 16: {
            std::string table = tableName(in);
            setAuxFieldDoubleValues(ds, table.c_str(), in.name().c_str(), doubles.data(),
                                    static_cast<int32_t>(in.below(rows + 2)), nullptr);
            break;
        }
        case 17: {
            std::string table = tableName(in);
            std::string field = in.name();
            Texts values(in, in.below(12));
            stopAt = static_cast<int32_t>(in.below(8)) - 1;
            setAuxFieldStringValues(ds, table.c_str(), field.c_str(), values.data(),
                                    static_cast<int32_t>(values.pointers.size()), in.flag() ? progress : nullptr);
            break;
        }
        case 18:
            createMetaDataTable(ds, in.name().c_str());
            break;
        default:
            // This needs no handle and can run several times in one input, also while a dataset is
            // open.
            registerLocklessVfs();
            break;
    }
}

} // namespace

// Runs one input as a sequence of calls that share a single file and at most one open handle.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A file left by the previous input would make the result depend on the order of inputs.
    removeFuzzFile();
    Input in{data, size};
    Dataset *ds = nullptr;
    // The sequence ends when the input is used up; the limit of 64 calls bounds the time spent on
    // a long one.
    for (int calls = 0; !in.done() && calls < 64; calls++) call(in, ds);
    // A handle still open after the last call is ended here, so it does not stay open into the
    // next input.
    if (ds != nullptr) endDataset(ds, 0);
    return 0;
}
