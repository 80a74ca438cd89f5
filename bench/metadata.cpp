/* The cost of addMetaData as entries pile up: 20,000 entries of distinct
   names added to one version-3 dataset, the time of the last 100 calls
   against that of the first 100. */

#include <stdio.h>

#include <algorithm>

#include "bench/scenarios.h"

void runMetadataScenario(Context &context)
{
    if (!context.v3Missing.empty()) return;
    const int entries = 20000, block = 100;
    std::string path = temporaryPath(context, "metadata.strov");
    std::vector<double> first, last;
    try {
        for (int r = 0; r < context.repetitions; ++r) {
            void *ds = context.v3->startDataset(path.c_str(), "bench", 0, benchErrorCallback);
            require(ds != nullptr, "startDataset");
            double blockStart = now();
            for (int i = 0; i < entries; ++i) {
                char name[32];
                snprintf(name, sizeof name, "entry %d", i);
                const char *names[] = {name}, *values[] = {"value"};
                // one addMetaData call in version 3
                require(context.v3->setDatasetMetaData(ds, names, values, 1) == 1, "addMetaData");
                if (i == block - 1) first.push_back(now() - blockStart);
                if (i == entries - block - 1) blockStart = now();
            }
            last.push_back(now() - blockStart);
            context.v3->endDataset(ds, false);
            removeFile(path);
        }
    } catch (const Failure &f) {
        context.notes.push_back(std::string("metadata: ") + f.what());
        removeFile(path);
        return;
    }
    Row row;
    row.scenario = "v3 addMetaData, entries 19,901-20,000";
    row.baseline = "the same calls, entries 1-100";
    row.n = entries;
    // Two phases of one program, timed inside it.
    row.libraryTime = {*std::min_element(last.begin(), last.end()), median(last),
                       *std::max_element(last.begin(), last.end()), last};
    row.baselineTime = {*std::min_element(first.begin(), first.end()), median(first),
                        *std::max_element(first.begin(), first.end()), first};
    pairedRatio(row, row.libraryTime, row.baselineTime);
    row.goal = "<= 1.5";
    row.met = row.ratio <= 1.5;
    row.ratioName = "v3_metadata_growth";
    context.rows.push_back(row);
}
