// Arbitrary bytes as a dataset file: reopen it, append a column, end.
#include <stdint.h>
#include <stdio.h>

#include <vector>

#ifdef STROV_FUZZ_V2
#include "strov2/dataset.h"
#else
#include "strov3/dataset.h"
#endif
#include "fuzz/input.h"

namespace {

void quiet(const char *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    removeFuzzFile();
    FILE *file = fopen(fuzzFile().c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    Dataset *ds = reopenDataset(fuzzFile().c_str(), quiet);
    if (ds == nullptr) return 0;
    // The host passes rowCount values; a file may claim more rows than a
    // host would hold in memory, and then it writes no column. A count below
    // 0 must not make the library read anything.
    if (ds->rowCount <= (1 << 20)) {
        std::vector<int32_t> values(ds->rowCount > 0 ? ds->rowCount : 1, 7);
#ifdef STROV_FUZZ_V2
        addIntColumn(ds, "appended", values.data(), 0, nullptr);
#else
        addIntColumn(ds, "appended", values.data(), 0);
#endif
    }
#ifdef STROV_FUZZ_V2
    endDataset(ds, 0, 0);
#else
    endDataset(ds, 0);
#endif
    return 0;
}
