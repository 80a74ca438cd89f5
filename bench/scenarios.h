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

/* The child process of the memory scenario: writes one int column of n
   values with the given contender and exits; its peak memory is read by the
   parent. */
int memoryChild(Context &context, const std::string &contender, int32_t n);

#endif
