/* The version-1 library: its typed exports and its writer. */
#include "hostkit/strov1_exports.h"
#include "hostkit/writer.h"

namespace hostkit {

// Expands the export list twice: into one resolveExport call per slot, and into the list of name
// strings. A missing name does not stop the resolver, so one pass collects them all.
HOSTKIT_TABLE_FUNCTIONS(HOSTKIT_STROV1_EXPORTS, Strov1Exports, resolveStrov1, strov1ExportNames)

namespace {

// Adapts Writer's calls to the version-1 signatures, dropping the arguments this library has no
// parameter for: the error and progress callbacks and the vacuum flag.
class Strov1Writer : public Writer {
public:
    explicit Strov1Writer(const Strov1Exports &exports) : x(exports) {}

    int version() const override { return 1; }
    void registerLocklessVfs() const override {}
    void *startDataset(const char *path, const char *name, int32_t rows, ErrorCallback) const override
    {
        return x.startDataset(path, name, rows);
    }
    int32_t addBoolColumn(void *dataset, const char *name, const unsigned char *values) const override
    {
        // The null means no property values. The library reads one byte per row, so 10 rows need
        // 10 bytes at values.
        return x.addBoolColumn(datasetOf(dataset), name, values, nullptr);
    }
    int32_t addIntColumn(void *dataset, const char *name, const int32_t *values) const override
    {
        // Here the library reads four bytes per row: 40 bytes for 10 rows.
        return x.addIntColumn(datasetOf(dataset), name, values, nullptr);
    }
    int32_t addDoubleColumn(void *dataset, const char *name, const double *values) const override
    {
        return x.addDoubleColumn(datasetOf(dataset), name, values, nullptr);
    }
    bool hasFloatColumns() const override { return false; }
    // Returns 0, the failure value, without touching the library.
    int32_t addFloatColumn(void *, const char *, const float *) const override { return 0; }
    int32_t addStrColumn(void *dataset, const char *name, const int32_t *codes, const char *const *strings,
                         int32_t count) const override
    {
        // The 0 is the string format and the null the property values.
        return x.addStrColumn(datasetOf(dataset), name, codes, strings, count, 0, nullptr);
    }
    int32_t addStr4Column(void *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                          int32_t count) const override
    {
        // The library returns 0 for a count above 4, since a code selects one of four texts.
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
    void endDataset(void *dataset, bool) const override { x.endDataset(datasetOf(dataset)); }
    void *reopenDataset(const char *, ErrorCallback) const override { return nullptr; }
    void endReopenedDataset(void *dataset, bool vacuum) const override { endDataset(dataset, vacuum); }
    bool canRollBack() const override { return false; }
    // The same call as endDataset, which is why canRollBack is false.
    void abandonDataset(void *dataset) const override { x.endDataset(datasetOf(dataset)); }

private:
    // A copy, because the table in overExports is a local that is gone once the writer is
    // returned.
    Strov1Exports x;
};

} // namespace

std::unique_ptr<Writer> loadStrov1Writer(void *library, std::vector<std::string> &missing)
{
    return overExports<Strov1Writer>(library, resolveStrov1, missing);
}

} // namespace hostkit
