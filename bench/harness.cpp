/*
 * Times contenders in interleaved rounds, turns their seconds into medians and ratios, and builds
 * the pseudo-random arrays and labels that the scenarios write. Each run is a forked child, unless
 * the contender asks for the parent; the child sends its result through a pipe as text, which the
 * parent turns back into seconds or a thrown Failure. Run i of one contender belongs to the same
 * round as run i of another, and the paired ratios rely on that. The generated data comes from
 * fixed seeds, so a rerun sees the same values.
 */
#include "bench/harness.h"

#include "bench/free_memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes a copy, so sorting leaves the caller's runs in repetition order, which pairedRatio needs.
// For 3, 1, 2, 10 the sorted middle pair is 2 and 3, giving 2.5; an empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

namespace {

/* Runs one contender in a child of its own and gives the seconds of its
   timed part; throws the child's Failure text. */
double runInChild(const Contender &c)
{
    if (c.inParent) {
        if (c.setup) c.setup();
        double start = now();
        c.timed();
        double elapsed = now() - start;
        if (c.teardown) c.teardown();
        return elapsed;
    }
    int channel[2];
    if (pipe(channel) != 0) throw Failure("pipe failed");
    // Output still buffered here would be copied into the child and could be printed twice.
    fflush(nullptr);
    releaseFreedHeap();
    pid_t child = fork();
    if (child < 0) throw Failure("fork failed");
    if (child == 0) {
        close(channel[0]);
        std::string report;
        try {
            if (c.setup) c.setup();
            // Whatever an earlier run left dirty goes out before the clock
            // starts, and the memory the run takes is the guest's own.
            sync();
            holdFreeMemory();
            double start = now();
            c.timed();
            double elapsed = now() - start;
            if (c.teardown) c.teardown();
            char text[64];
            snprintf(text, sizeof text, "ok %.9f", elapsed);
            report = text;
        } catch (const std::exception &e) {
            report = std::string("failed ") + e.what();
        }
        const char *p = report.data();
        size_t left = report.size();
        while (left > 0) {
            ssize_t written = write(channel[1], p, left);
            if (written <= 0) break;
            p += written;
            left -= static_cast<size_t>(written);
        }
        // No destructor or exit handler of the parent's runs in the child.
        _exit(0);
    }
    // While the parent held this write end, the read loop below would never see the end of the
    // pipe.
    close(channel[1]);
    std::string report;
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child with a report larger than the pipe holds
    // would otherwise block in write while the parent waits for it.
    waitpid(child, &status, 0);
    // "ok 0.250000000" gives 0.25. A child that dies before reporting leaves an empty text, which
    // matches neither prefix and ends in the last throw.
    if (report.compare(0, 3, "ok ") == 0) return strtod(report.c_str() + 3, nullptr);
    if (report.compare(0, 7, "failed ") == 0) throw Failure(report.substr(7));
    throw Failure("a contender's process ended without a result (status " + std::to_string(status) + ")");
}

} // namespace

std::vector<Timing> alternate(const std::vector<Contender> &contenders, int repetitions)
{
    std::vector<std::vector<double>> times(contenders.size());
    for (int r = 0; r < repetitions; ++r) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            // Even repetitions run A B C, odd ones C B A, so that each pair
            // has each order equally often.
            size_t index = r % 2 == 0 ? k : contenders.size() - 1 - k;
            times[index].push_back(runInChild(contenders[index]));
        }
    }
    std::vector<Timing> timings;
    for (auto &t : times) {
        Timing timing;
        // min_element and max_element are dereferenced, so at least one repetition is needed; main
        // refuses smaller counts.
        timing.median = median(t);
        timing.min = *std::min_element(t.begin(), t.end());
        timing.max = *std::max_element(t.begin(), t.end());
        timing.runs = t;
        timings.push_back(timing);
    }
    return timings;
}

// Runs 2, 3, 8 over 1, 2, 4 give ratios 2, 1.5, 2 and so a median of 2, where dividing the medians
// would give 1.5. Pairs with a zero denominator are left out. With no pair left, the medians are
// divided and the spread keeps its old values.
void pairedRatio(Row &row, const Timing &numerator, const Timing &denominator)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < numerator.runs.size() && i < denominator.runs.size(); ++i)
        if (denominator.runs[i] > 0) ratios.push_back(numerator.runs[i] / denominator.runs[i]);
    if (ratios.empty()) {
        row.ratio = denominator.median > 0 ? numerator.median / denominator.median : 0;
        return;
    }
    row.ratio = median(ratios);
    row.ratioLow = *std::min_element(ratios.begin(), ratios.end());
    row.ratioHigh = *std::max_element(ratios.begin(), ratios.end());
}

std::string shortCount(int64_t n)
{
    switch (n) {
        case 100000:
            return "1e5";
        case 1000000:
            return "1e6";
        case 10000000:
            return "1e7";
        case 50000000:
            return "5e7";
        default:
            return std::to_string(n);
    }
}

std::string temporaryPath(const Context &context, const std::string &name)
{
    std::string path = context.directory + "/" + name;
    removeFile(path);
    return path;
}

void removeFile(const std::string &path)
{
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
}

void require(bool ok, const std::string &what)
{
    if (!ok) throw Failure(what + " failed");
}

extern "C" void benchErrorCallback(const char *message)
{
    fprintf(stderr, "SQLite error in a library call: %s\n", message);
}

// The state must not be zero, since the shifts and xors would then keep it zero for good.
uint64_t nextRandom(uint64_t &state)
{
    /* xorshift64*: cheap, and the data need only look irregular to SQLite. */
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

HostData makeHostData(int32_t n, bool numericOnly)
{
    HostData d;
    d.n = n;
    uint64_t seed = 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(n);
    d.ints.resize(static_cast<size_t>(n));
    d.doubles.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        uint64_t r = nextRandom(seed);
        // The top 24 bits, less 2^23, give values from -8388608 to 8388607.
        d.ints[static_cast<size_t>(i)] = static_cast<int32_t>(r >> 40) - (1 << 23);
        d.doubles[static_cast<size_t>(i)] = static_cast<double>(r >> 11) * 1e-6;
    }
    if (numericOnly) return d;
    d.floats.resize(static_cast<size_t>(n));
    d.strCodes.resize(static_cast<size_t>(n));
    d.bits.assign((static_cast<size_t>(n) + 7) / 8, 0);
    d.str4Codes.assign((static_cast<size_t>(n) + 3) / 4, 0);
    for (int32_t i = 0; i < n; ++i) {
        uint64_t r = nextRandom(seed);
        d.floats[static_cast<size_t>(i)] = static_cast<float>(r >> 40) * 0.25f;
        d.strCodes[static_cast<size_t>(i)] = static_cast<int32_t>(r % 100);
        // Row 10 sets bit 2 of byte 1, and its two-bit code below goes to bits 4 and 5 of byte 2.
        // The OR needs the zero fill above.
        if (r & (1u << 20)) d.bits[static_cast<size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
        d.str4Codes[static_cast<size_t>(i) / 4] |= static_cast<unsigned char>(((r >> 30) & 3u) << (2 * (i % 4)));
    }
    for (int k = 0; k < 100; ++k) d.stringStore.push_back("category " + std::to_string(k));
    // Pointers are taken only once stringStore is full, because growth would move the strings and
    // leave earlier pointers dangling.
    for (auto &s : d.stringStore) d.strings.push_back(s.c_str());
    d.str4Strings = {d.strings[0], d.strings[1], d.strings[2], d.strings[3]};
    return d;
}

Labels makeLabels(int32_t n)
{
    Labels labels;
    // Room for the longest label, 16 bytes, and its terminator.
    labels.store.reserve(static_cast<size_t>(n) * 17);
    std::vector<size_t> offsets;
    uint64_t seed = 0xC0FFEE1234567ULL;
    for (int32_t i = 0; i < n; ++i) {
        /* "s" and the row number, padded with letters to 8 to 16 bytes */
        char text[32];
        int length = snprintf(text, sizeof text, "s%d", i);
        int wanted = 8 + static_cast<int>(nextRandom(seed) % 9);
        for (; length < wanted; ++length) text[length] = static_cast<char>('a' + (length * 7 + i) % 26);
        offsets.push_back(labels.store.size());
        labels.store.insert(labels.store.end(), text, text + length);
        labels.store.push_back('\0');
    }
    // Offsets become pointers only when the block has its final size, so a reallocation during
    // filling could do no harm.
    for (size_t offset : offsets) labels.pointers.push_back(labels.store.data() + offset);
    return labels;
}
