#ifndef STROV_HOSTKIT_WRITER_H
#define STROV_HOSTKIT_WRITER_H

/* One dataset writer over the three libraries: a dataset started, filled
   with columns, labels and metadata, and ended, through the calls every
   version has. Each version's implementation lives in its own translation
   unit (hostkit/strovN.cpp), beside its typed exports. Columns are written
   without a format and without property values. The data of each call is
   what that version's header asks for (version 1 takes one byte per
   boolean, the others bits). */

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostkit {

extern "C" {
typedef void (*ErrorCallback)(const char *message);
typedef int32_t (*ProgressCallback)(int32_t index);
}

class Writer {
public:
    virtual ~Writer() = default;

    virtual int version() const = 0;
    /* Makes the lockless VFS SQLite's default before any dataset is started;
       only version 3 exports this, the older libraries register it at their
       first start and do nothing here. */
    virtual void registerLocklessVfs() const = 0;
    /* Null when the library could not start the file. onError gets each
       failure of versions 3 and 2; version 1 prints its failures to standard
       output instead. */
    virtual void *startDataset(const char *path, const char *name, int32_t rows, ErrorCallback onError) const = 0;
    virtual int32_t addBoolColumn(void *dataset, const char *name, const unsigned char *values) const = 0;
    virtual int32_t addIntColumn(void *dataset, const char *name, const int32_t *values) const = 0;
    virtual int32_t addDoubleColumn(void *dataset, const char *name, const double *values) const = 0;
    /* Version 1 has no float columns: hasFloatColumns() is false and this
       returns 0. */
    virtual bool hasFloatColumns() const = 0;
    virtual int32_t addFloatColumn(void *dataset, const char *name, const float *values) const = 0;
    virtual int32_t addStrColumn(void *dataset, const char *name, const int32_t *codes, const char *const *strings,
                                 int32_t count) const = 0;
    virtual int32_t addStr4Column(void *dataset, const char *name, const unsigned char *codes,
                                  const char *const *strings, int32_t count) const = 0;
    /* progress: called by version 3 only. */
    virtual int32_t addRowLabels(void *dataset, const char *header, const char *const *labels,
                                 ProgressCallback progress) const = 0;
    /* Dataset metadata entries; version 3 stores them one call each and stops
       at the first that fails. */
    virtual int32_t setDatasetMetaData(void *dataset, const char *const *names, const char *const *values,
                                       int32_t count) const = 0;
    /* Commits the run of a new file and releases the handle; vacuum compacts
       the file (version 1 cannot and ignores it). */
    virtual void endDataset(void *dataset, bool vacuum) const = 0;
    /* Opens an ended file of this version to append columns (versions 3 and
       2; version 1 files cannot be reopened, and this returns null). */
    virtual void *reopenDataset(const char *path, ErrorCallback onError) const = 0;
    /* Commits a run of reopenDataset and releases the handle: the digest
       entries the file has are updated (version 2 would otherwise add a
       second pair). */
    virtual void endReopenedDataset(void *dataset, bool vacuum) const = 0;
    /* Whether abandonDataset discards a run (version 3's rollback); the
       older libraries commit what the run wrote. */
    virtual bool canRollBack() const = 0;
    /* Gives the run up and releases the handle: version 3 discards it; the
       older libraries can only commit, and the caller then deletes the file. */
    virtual void abandonDataset(void *dataset) const = 0;
};

/* The export only the given version's library has. The libraries share most
   names but not their arguments: calling one version's export through
   another's signature would corrupt the call. */
const char *identityExport(int version);

/* The writer of version 3, 2 or 1 over a loaded library (a dlopen handle,
   which must stay loaded while the writer is used). Null when the library
   lacks exports of that version's table; their names are then in missing. */
std::unique_ptr<Writer> loadWriter(int version, void *library, std::vector<std::string> &missing);

/* The names of every export of the version's table, in its order. */
std::vector<std::string> exportNames(int version);

/* The names, ", " between them. */
std::string joinNames(const std::vector<std::string> &names);

} // namespace hostkit

#endif
