#ifndef STROV_BENCH_SCENARIOS_H
#define STROV_BENCH_SCENARIOS_H

#include "bench/harness.h"

/* Each adds its rows (or a note on why it was skipped) to the context. */
void runColumnScenarios(Context &context);
void runLabelScenarios(Context &context);
void runVersion1StartScenario(Context &context);
void runMd5Scenario(Context &context);
void runMemoryScenario(Context &context);
void runWholeDatasetScenario(Context &context);
void runMetadataScenario(Context &context);
void runReopenScenario(Context &context);
void runColumnScaleScenario(Context &context);
/* The whole-dataset peaks, each contender in a child of its own (runs as part
   of runWholeDatasetScenario). */
void runWholeDatasetPeaks(Context &context, int32_t n);

/* The whole dataset of runWholeDatasetScenario through a library. */
void writeWholeDataset(const hostkit::Writer &writer, const std::string &path, const HostData &d, const Labels &labels);

/* The child process of the memory scenario: writes one int column of n
   values with the given contender and exits; its peak memory is read by the
   parent. */
int memoryChild(Context &context, const std::string &contender, int32_t n);
/* The child of a whole-dataset contender ("whole-v3", "whole-v2",
   "whole-direct-4k"; "whole-v3-durable-timed" and "whole-hdf5-durable-timed"
   print the seconds of one durable write, for scripts that time the pair as
   programs of their own), called by memoryChild. */
int wholeDatasetChild(Context &context, const std::string &contender);

/* Runs the memory child of the contender and gives its peak resident KiB, or
   -1 when it failed. */
long childPeak(Context &context, const std::string &contender, int32_t n);

#endif
