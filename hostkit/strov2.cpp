/* The version-2 library: its typed exports and its writer. */
#include "hostkit/strov2_exports.h"
#include "hostkit/writer.h"

namespace hostkit {

// Every name in the list is required, even those the writer never calls, such as MD5Init: a
// library lacking one of them gives no writer.
HOSTKIT_TABLE_FUNCTIONS(HOSTKIT_STROV2_EXPORTS, Strov2Exports, resolveStrov2, strov2ExportNames)

namespace {

// Shares most slot names with the other versions but not their arguments. The main difference lies
// in ending a run: endDataset takes an extra flag telling new files from reopened ones, so the two
// end methods are not interchangeable here.
class Strov2Writer : public Writer {
public:
    explicit Strov2Writer(const Strov2Exports &exports) : x(exports) {}

    int version() const override { return 2; }
    void registerLocklessVfs() const override {}
    void *startDataset(const char *path, const char *name, int32_t rows, ErrorCallback onError) const override
    {
        return x.startDataset(path, name, rows, onError);
    }
    int32_t addBoolColumn(void *dataset, const char *name, const unsigned char *values) const override
    {
        // The 0 stands for no format and the null for no property values; version 1 has no format
        // argument at this place.
        return x.addBoolColumn(datasetOf(dataset), name, values, 0, nullptr);
    }
    int32_t addIntColumn(void *dataset, const char *name, const int32_t *values) const override
    {
        return x.addIntColumn(datasetOf(dataset), name, values, 0, nullptr);
    }
    int32_t addDoubleColumn(void *dataset, const char *name, const double *values) const override
    {
        return x.addDoubleColumn(datasetOf(dataset), name, values, 0, nullptr);
    }
    bool hasFloatColumns() const override { return true; }
    int32_t addFloatColumn(void *dataset, const char *name, const float *values) const override
    {
        return x.addFloatColumn(datasetOf(dataset), name, values, 0, nullptr);
    }
    int32_t addStrColumn(void *dataset, const char *name, const int32_t *codes, const char *const *strings,
                         int32_t count) const override
    {
        // For string columns the arguments have the same shape as in version 1, unlike those of
        // the plain columns above.
        return x.addStrColumn(datasetOf(dataset), name, codes, strings, count, 0, nullptr);
    }
    int32_t addStr4Column(void *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                          int32_t count) const override
    {
        return x.addStr4Column(datasetOf(dataset), name, codes, strings, count, 0, nullptr);
    }
    int32_t addRowLabels(void *dataset, const char *header, const char *const *labels, ProgressCallback) const override
    {
        return x.addRowLabels(datasetOf(dataset), header, labels);
    }
    int32_t setDatasetMetaData(void *dataset, const char *const *names, const char *const *values,
                               int32_t count) const override
    {
        return x.setDatasetMetaData(datasetOf(dataset), names, values, count);
    }
    // A new file: the digest entries are inserted, not updated.
    void endDataset(void *dataset, bool vacuum) const override { x.endDataset(datasetOf(dataset), 1, vacuum ? 1 : 0); }
    // The handle is a plain void*, just like one from startDataset, so nothing in its type tells
    // them apart. The caller has to remember which call produced it and choose the matching end
    // method.
    void *reopenDataset(const char *path, ErrorCallback onError) const override
    {
        return x.reopenDataset(path, onError);
    }
    // The file has its digest entries: they are updated in place.
    void endReopenedDataset(void *dataset, bool vacuum) const override
    {
        // With vacuum true this becomes endDataset(dataset, 0, 1), where a new file gets
        // endDataset(dataset, 1, 1).
        x.endDataset(datasetOf(dataset), 0, vacuum ? 1 : 0);
    }
    bool canRollBack() const override { return false; }
    // Commits with vacuum off, so no compaction is spent on a file the caller then deletes.
    void abandonDataset(void *dataset) const override { endDataset(dataset, false); }

private:
    Strov2Exports x;
};

} // namespace

// The table type is deduced from resolveStrov2's signature; only the writer class has to be named.
std::unique_ptr<Writer> loadStrov2Writer(void *library, std::vector<std::string> &missing)
{
    return overExports<Strov2Writer>(library, resolveStrov2, missing);
}

} // namespace hostkit
