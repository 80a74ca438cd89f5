/* The files of versions 3 and 2 that writers.h names, through the host kit's
   writer and each version's own calls (version_files.h). */
#include <map>
#include <memory>

#include "hostkit/writer.h"
#include "version_files.h"
#include "writer_support.h"
#include "writers.h"

namespace readertest {

namespace {

const hostkit::Writer &writerOf(const VersionFile &v)
{
    static std::map<int, std::unique_ptr<hostkit::Writer>> writers;
    std::unique_ptr<hostkit::Writer> &writer = writers[v.version];
    if (!writer) {
        std::vector<std::string> missing;
        writer = hostkit::loadWriter(v.version, loadLibrary(v.library), missing);
        if (!writer) throw std::runtime_error(std::string(v.library) + " misses " + hostkit::joinNames(missing));
    }
    return *writer;
}

std::string versionName(const VersionFile &v)
{
    return "v" + std::to_string(v.version);
}

void addColumn(const VersionFile &v, void *ds, int k, bool complete)
{
    const std::string name = planColumnName(v.names(), k);
    need(v.addColumn(ds, k, name, complete) == 1, versionName(v) + " column " + name);
}

void addLabels(const VersionFile &v, void *ds)
{
    std::vector<const char *> labels = pointers(data().labels);
    need(writerOf(v).addRowLabels(ds, "key", labels.data(), nullptr) == 1, versionName(v) + " addRowLabels");
}

void writeComplete(const VersionFile &v, const std::string &path)
{
    const hostkit::Writer &w = writerOf(v);
    writerMessages.clear();
    void *ds = w.startDataset(path.c_str(), v.completeName, rows, failOnMessage);
    need(ds != nullptr, versionName(v) + " startDataset");
    v.beforeColumns(ds);
    for (int k = 0; k < v.kinds; ++k) addColumn(v, ds, k, true);
    v.afterColumns(ds);
    addLabels(v, ds);
    const char *metaNames[] = {"source"}, *metaValues[] = {"reader test"};
    need(w.setDatasetMetaData(ds, metaNames, metaValues, 1) == 1, versionName(v) + " dataset metadata");
    v.afterMetadata(ds);
    w.endDataset(ds, false);
}

void writePlan(const VersionFile &v, const std::string &path, const std::vector<int> &plan, bool withLabels)
{
    const hostkit::Writer &w = writerOf(v);
    writerMessages.clear();
    int next = 0;
    for (size_t run = 0; run < plan.size(); ++run) {
        void *ds = run == 0 ? w.startDataset(path.c_str(), "runs", rows, failOnMessage)
                            : w.reopenDataset(path.c_str(), failOnMessage);
        need(ds != nullptr, versionName(v) + (run == 0 ? " startDataset" : " reopenDataset"));
        for (int k = 0; k < plan[run]; ++k) addColumn(v, ds, next++, false);
        if (run == 0 && withLabels) addLabels(v, ds);
        if (run == 0)
            w.endDataset(ds, false);
        else
            w.endReopenedDataset(ds, false);
    }
}

} // namespace

void writeV3(const std::string &path)
{
    writeComplete(v3File(), path);
}

void writeV2(const std::string &path)
{
    writeComplete(v2File(), path);
}

void writeV3Plan(const std::string &path, const std::vector<int> &plan, bool withLabels)
{
    writePlan(v3File(), path, plan, withLabels);
}

void writeV2Plan(const std::string &path, const std::vector<int> &plan, bool withLabels)
{
    writePlan(v2File(), path, plan, withLabels);
}

void writeV3Runs(const std::string &path, int runs, const std::vector<int> &emptyRuns)
{
    writeV3Plan(path, runsPlan(runs, emptyRuns));
}

void writeV2Runs(const std::string &path, int runs, const std::vector<int> &emptyRuns)
{
    writeV2Plan(path, runsPlan(runs, emptyRuns));
}

} // namespace readertest
