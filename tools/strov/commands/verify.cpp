/*
 * Checks one dataset with the reader library and prints its findings, a closing verdict and an
 * exit code to match. runVerify opens the file, runs strov_verify and then walks the findings that
 * call left on the file.
 */
#include <cstdio>
#include <string>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/dataset/reader_file.h"

namespace strovtool {

namespace {

// Severities of a finding; runVerify counts any value other than these two as a problem.
const int findingOk = 0;
const int findingNotChecked = 1;
/* No problem found, but the names could not be checked against their
   digests: not the all-clear of 0. */
const int exitNotChecked = 3;

} // namespace

int runVerify(const std::string &path)
{
    ReaderFile file;
    std::string error;
    if (!openReader(path, file, true, &error)) {
        std::printf("problem: %s\n1 problem\n", error.c_str());
        return 1;
    }
    const int result = strov_verify(file.get());
    // With these three results the findings are worth listing. Any other means the check itself
    // failed, which is reported as a single problem.
    if (result != STROV_OK && result != STROV_ERROR_CORRUPT && result != STROV_NOT_CHECKED) {
        std::printf("problem: %s\n1 problem\n", strov_last_error(file.get()));
        return 1;
    }
    std::printf("%s: version %d dataset, %lld rows, %lld columns\n", path.c_str(), strov_version(file.get()),
                static_cast<long long>(strov_row_count(file.get())),
                static_cast<long long>(strov_column_count(file.get())));
    long long problems = 0;
    for (int64_t i = 0; i < strov_finding_count(file.get()); ++i) {
        const strov_finding *finding = strov_finding_at(file.get(), i);
        const char *prefix = finding->severity == findingOk           ? "ok: "
                             : finding->severity == findingNotChecked ? "not checked: "
                                                                      : "problem: ";
        // The condition adds 1 for a problem and 0 otherwise.
        problems += finding->severity != findingOk && finding->severity != findingNotChecked;
        std::printf("%s%s\n", prefix, finding->text);
    }
    // Problems come first: one problem beside an unchecked name ends in 1, not 3.
    if (problems == 0 && result == STROV_NOT_CHECKED) {
        std::printf("not checked\n");
        return exitNotChecked;
    }
    if (problems == 0) {
        std::printf("ok\n");
        return 0;
    }
    std::printf("%lld problem%s\n", problems, problems == 1 ? "" : "s");
    return 1;
}

} // namespace strovtool
