/* The version-3 library: its typed exports and its writer. */
#include "hostkit/strov3_exports.h"
#include "hostkit/writer.h"

namespace hostkit {

// The resolver fills slots by name alone, and each slot's type comes from the version-3 header.
// The library handed in must therefore really be version 3, or a shared name would be called with
// the wrong arguments.
HOSTKIT_TABLE_FUNCTIONS(HOSTKIT_STROV3_EXPORTS, Strov3Exports, resolveStrov3, strov3ExportNames)

namespace {

// The thinnest of the adapters in most calls, as this library takes the callbacks itself and has a
// real rollback. Only the dataset metadata needs a loop, because the export stores a single entry
// per call.
class Strov3Writer : public Writer {
public:
    explicit Strov3Writer(const Strov3Exports &exports) : x(exports) {}

    int version() const override { return 3; }
    void registerLocklessVfs() const override { x.registerLocklessVfs(); }
    void *startDataset(const char *path, const char *name, int32_t rows, ErrorCallback onError) const override
    {
        return x.startDataset(path, name, rows, onError);
    }
    int32_t addBoolColumn(void *dataset, const char *name, const unsigned char *values) const override
    {
        // The 0 stands for no format; this version's column calls have no property values
        // argument.
        return x.addBoolColumn(datasetOf(dataset), name, values, 0);
    }
    int32_t addIntColumn(void *dataset, const char *name, const int32_t *values) const override
    {
        return x.addIntColumn(datasetOf(dataset), name, values, 0);
    }
    int32_t addDoubleColumn(void *dataset, const char *name, const double *values) const override
    {
        return x.addDoubleColumn(datasetOf(dataset), name, values, 0);
    }
    bool hasFloatColumns() const override { return true; }
    int32_t addFloatColumn(void *dataset, const char *name, const float *values) const override
    {
        return x.addFloatColumn(datasetOf(dataset), name, values, 0);
    }
    int32_t addStrColumn(void *dataset, const char *name, const int32_t *codes, const char *const *strings,
                         int32_t count) const override
    {
        return x.addStrColumn(datasetOf(dataset), name, codes, strings, count, 0);
    }
    int32_t addStr4Column(void *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                          int32_t count) const override
    {
        return x.addStr4Column(datasetOf(dataset), name, codes, strings, count, 0);
    }
    int32_t addRowLabels(void *dataset, const char *header, const char *const *labels,
                         ProgressCallback progress) const override
    {
        return x.addRowLabels(datasetOf(dataset), header, labels, progress);
    }
    int32_t setDatasetMetaData(void *dataset, const char *const *names, const char *const *values,
                               int32_t count) const override
    {
        // Success is exactly 1 from addMetaData. With count 3 and a failure at k = 1, entry 0 has
        // already been accepted, entry 2 is never tried and the result is 0. A count of 0 makes no
        // call and returns 1.
        for (int32_t k = 0; k < count; ++k)
            if (x.addMetaData(datasetOf(dataset), names[k], values[k]) != 1) return 0;
        return 1;
    }
    void endDataset(void *dataset, bool vacuum) const override { x.endDataset(datasetOf(dataset), vacuum ? 1 : 0); }
    void *reopenDataset(const char *path, ErrorCallback onError) const override
    {
        return x.reopenDataset(path, onError);
    }
    // New and reopened runs end through the same call, since this version's endDataset has no flag
    // to tell them apart.
    void endReopenedDataset(void *dataset, bool vacuum) const override { endDataset(dataset, vacuum); }
    bool canRollBack() const override { return true; }
    // Releases the handle as endDataset does, so a run gets one or the other, never both.
    void abandonDataset(void *dataset) const override { x.rollback(datasetOf(dataset)); }

private:
    Strov3Exports x;
};

} // namespace

std::unique_ptr<Writer> loadStrov3Writer(void *library, std::vector<std::string> &missing)
{
    return overExports<Strov3Writer>(library, resolveStrov3, missing);
}

} // namespace hostkit
