/* strov_bench: times the libraries side by side with what a user could do
   instead, and prints a Markdown table and one "ratio NAME VALUE" line per
   ratio. Run through scripts/bench. */

#include <limits.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "bench/scenarios.h"

#ifndef STROV_BENCH_LIBRARY3
// The build may define this path; --library3 on the command line replaces it.
#define STROV_BENCH_LIBRARY3 ""
#endif
#ifndef STROV_BENCH_LIBRARY2
#define STROV_BENCH_LIBRARY2 ""
#endif
#ifndef STROV_BENCH_LIBRARY1
#define STROV_BENCH_LIBRARY1 ""
#endif

namespace {

void usage()
{
    fprintf(stderr, "usage: strov_bench [--quick] [--dir DIR] [--sizes N,N,...] [--repetitions R] [--versions 3,2,1]\n"
                    "                   [--only columns,labels,start,md5,memory,dataset,reopen,scale,metadata]\n"
                    "                   [--library3 PATH] [--library2 PATH] [--library1 PATH]\n");
}

// Reads numbers with strtod, so "1e6,5e7" gives 1000000 and 50000000, and a fraction is cut off.
// Reading stops at the first piece that is no number, is negative or exceeds INT32_MAX, and the
// sizes before it are kept: "1e6,x" gives just 1000000. After "10k" the 10 is kept and the k ends
// the list.
std::vector<int32_t> parseSizes(const char *text)
{
    std::vector<int32_t> sizes;
    const char *p = text;
    while (*p != '\0') {
        char *end = nullptr;
        double value = strtod(p, &end);
        if (end == p || value < 0 || value > INT32_MAX) break;
        sizes.push_back(static_cast<int32_t>(value));
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') break;
    }
    return sizes;
}

// 0.01234 seconds becomes "12.3"; zero or less means no time was taken and shows as "-".
std::string milliseconds(double seconds)
{
    if (seconds <= 0) return "-";
    char text[32];
    snprintf(text, sizeof text, "%.1f", seconds * 1000);
    return text;
}

/* "min / median / max" in milliseconds, or "-" for a line without times. */
std::string spread(const Timing &t)
{
    // A row without timings has a median of 0, so a single dash stands for all three figures.
    if (t.median <= 0) return "-";
    return milliseconds(t.min) + " / " + milliseconds(t.median) + " / " + milliseconds(t.max);
}

void printTable(const Context &context)
{
    printf("| scenario | baseline | N | library min / median / max (ms) | baseline min / median / max (ms) | ratio | "
           "MB/s | peak memory | goal |"
           "\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Row &r : context.rows) {
        char ratio[32], rate[32];
        // The pairs' spread beside the median of their ratios.
        if (r.ratioHigh > 0)
            snprintf(ratio, sizeof ratio, "%.3f (%.3f-%.3f)%s", r.ratio, r.ratioLow, r.ratioHigh,
                     r.met ? " met" : " missed");
        else
            snprintf(ratio, sizeof ratio, "%.3f%s", r.ratio, r.met ? " met" : " missed");
        // Bytes over the median seconds, in millions: 12000000 bytes in 0.05 s print as 240. The
        // check on the median also keeps the division away from zero.
        if (r.bytes > 0 && r.libraryTime.median > 0)
            snprintf(rate, sizeof rate, "%.0f", r.bytes / r.libraryTime.median / 1e6);
        else
            snprintf(rate, sizeof rate, "-");
        printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.scenario.c_str(), r.baseline.c_str(),
               shortCount(r.n).c_str(), spread(r.libraryTime).c_str(), spread(r.baselineTime).c_str(), ratio, rate,
               r.memory.empty() ? "-" : r.memory.c_str(), r.goal.c_str());
    }
}

// Takes the first "model name" line of /proc/cpuinfo. The result stays "?" if the file cannot be
// opened or has no such line.
std::string cpuModel()
{
    FILE *f = fopen("/proc/cpuinfo", "r");
    if (f == nullptr) return "?";
    char line[256];
    std::string model = "?";
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, "model name", 10) == 0) {
            const char *colon = strchr(line, ':');
            if (colon != nullptr) {
                // Skips the colon and the space after it; the erase then drops the newline that
                // fgets keeps.
                model = colon + 2;
                model.erase(model.find_last_not_of("\n") + 1);
            }
            break;
        }
    }
    fclose(f);
    return model;
}

} // namespace

// Parses the options, loads the libraries, runs the chosen scenarios, and prints the table, the
// notes and the ratio lines. Scenarios hand back results only through the rows and notes of the
// one Context. Bad arguments end with status 2 before any library is loaded.
int main(int argc, char **argv)
{
    Context context;
    context.directory = "bench-tmp";
    std::string library3 = STROV_BENCH_LIBRARY3, library2 = STROV_BENCH_LIBRARY2, library1 = STROV_BENCH_LIBRARY1;
    std::string only = "columns,labels,start,md5,memory,dataset,reopen,scale,metadata";
    std::string versions = "3,2,1";
    std::string childContender;
    int32_t childCount = 0;
    bool sizesGiven = false, repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but comes last matches none of its branches and ends in the
        // usage text.
        bool hasValue = i + 1 < argc;
        if (a == "--quick") {
            context.quick = true;
        } else if (a == "--dir" && hasValue) {
            context.directory = argv[++i];
        } else if (a == "--sizes" && hasValue) {
            context.sizes = parseSizes(argv[++i]);
            sizesGiven = true;
        } else if (a == "--repetitions" && hasValue) {
            context.repetitions = atoi(argv[++i]);
            repetitionsGiven = true;
        } else if (a == "--versions" && hasValue) {
            versions = argv[++i];
        } else if (a == "--only" && hasValue) {
            only = argv[++i];
        } else if (a == "--library3" && hasValue) {
            library3 = argv[++i];
        } else if (a == "--library2" && hasValue) {
            library2 = argv[++i];
        } else if (a == "--library1" && hasValue) {
            library1 = argv[++i];
        } else if (a == "--memory-child" && i + 2 < argc) {
            // Takes two values, a contender's name and a count, and makes this process run
            // memoryChild in place of the scenarios.
            childContender = argv[++i];
            childCount = atoi(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    // The flag, not an empty list, decides on the defaults, so a --sizes text that yields no
    // number is refused below instead of quietly starting the long default run.
    if (!sizesGiven)
        context.sizes =
            context.quick ? std::vector<int32_t>{1000000} : std::vector<int32_t>{1000000, 10000000, 50000000};
    if (!repetitionsGiven) context.repetitions = 7;
    if (context.sizes.empty() || context.repetitions < 1) {
        usage();
        return 2;
    }
    // The result is ignored because the directory usually exists from an earlier run. Only the
    // last level of the path is created.
    mkdir(context.directory.c_str(), 0755);
    char self[PATH_MAX];
    // readlink writes no terminator, so the path is built from the returned length. On failure
    // selfPath stays empty.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) context.selfPath.assign(self, static_cast<size_t>(length));
    // An empty text means the version can be used. The scenarios test these texts before they
    // touch a writer.
    context.v3Missing = loadVersion(3, library3, context.v3);
    context.library3 = library3;
    context.v2Missing = loadVersion(2, library2, context.v2);
    context.v1Missing = loadVersion(1, library1, context.v1);
    /* --versions leaves the others out, with a note */
    if (versions.find('3') == std::string::npos && context.v3Missing.empty())
        context.v3Missing = "left out by --versions";
    // Only a version that did load gets this text, so the reason for a failed load is not
    // overwritten.
    if (versions.find('2') == std::string::npos && context.v2Missing.empty())
        context.v2Missing = "left out by --versions";
    if (versions.find('1') == std::string::npos && context.v1Missing.empty())
        context.v1Missing = "left out by --versions";
    /* Every connection of the process, the baselines' too, then goes through
       the same lockless VFS as the libraries'. */
    if (context.v3Missing.empty()) context.v3->registerLocklessVfs();

    // Has to come after the libraries and the VFS are set up, which the child needs too, and
    // before the header, so that the child's output does not begin with it.
    if (!childContender.empty()) return memoryChild(context, childContender, childCount);

    time_t t = time(nullptr);
    char date[64];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M", localtime(&t));
    double load[3] = {0, 0, 0};
    // A load that cannot be read is printed as -1.00.
    if (getloadavg(load, 3) < 0) load[0] = -1;
    printf("strov_bench%s: %s, %ld cores (%s), load %.2f, SQLite %s, %d pairs a line, each run a process of its "
           "own, files in %s\n\n",
           context.quick ? " --quick" : "", date, sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), load[0],
           sqlite3_libversion(), context.repetitions, context.directory.c_str());
    if (!context.v3Missing.empty()) context.notes.push_back("version 3 skipped: " + context.v3Missing);
    if (!context.v2Missing.empty()) context.notes.push_back("version 2 skipped: " + context.v2Missing);
    if (!context.v1Missing.empty()) context.notes.push_back("version 1 skipped: " + context.v1Missing);

    // Commas are put around both the list and the name so that only whole names match: "data"
    // finds nothing in "dataset,metadata". A name that is no step is ignored without a message.
    auto wanted = [&](const char *name) {
        return ("," + only + ",").find(std::string(",") + name + ",") != std::string::npos;
    };
    struct Step {
        const char *name;
        void (*run)(Context &);
    };
    // Steps run in the order of this table, whatever order --only gives.
    const Step steps[] = {
        {"columns", runColumnScenarios}, {"labels", runLabelScenarios},     {"start", runVersion1StartScenario},
        {"md5", runMd5Scenario},         {"memory", runMemoryScenario},     {"dataset", runWholeDatasetScenario},
        {"reopen", runReopenScenario},   {"scale", runColumnScaleScenario}, {"metadata", runMetadataScenario},
    };
    for (const Step &s : steps) {
        if (!wanted(s.name)) continue;
        // Progress goes to stderr, which keeps it out of the report on stdout.
        fprintf(stderr, "strov_bench: %s\n", s.name);
        s.run(context);
    }

    printTable(context);
    if (!context.notes.empty()) {
        printf("\n");
        for (const std::string &note : context.notes) printf("- %s\n", note.c_str());
    }
    printf("\n");
    for (const Row &r : context.rows)
        printf("ratio %s %.4f%s\n", r.ratioName.c_str(), r.ratio, r.goal == "report" ? "" : r.met ? " met" : " missed");
    // A missed goal or a skipped version does not change the exit status; the printed words and
    // notes carry that.
    return 0;
}
