/*
 * Times rival ways of doing the same work and supplies the data, paths and failure handling they
 * share. alternate runs a contender's setup, timed part and teardown in turn, clocks the middle
 * one with now and condenses the results with median. Host data and labels come from a seeded
 * generator, so equal row counts give equal input in every run.
 */
#include "bench/harness.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

double now()
{
    // The monotonic clock does not follow changes to the system date; its values mean something as
    // differences alone.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sorts its own copy. 4, 1, 3 gives 3, and 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

// Returns timings in the order of contenders, whatever order they ran in. repetitions must be at
// least 1, since the minimum and maximum are read from the recorded times.
std::vector<Timing> alternate(const std::vector<Contender> &contenders, int repetitions)
{
    std::vector<std::vector<double>> times(contenders.size());
    for (int r = 0; r < repetitions; ++r) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            // The starting contender rotates: three of them run as 0 1 2, then 1 2 0, then 2 0 1,
            // so none has the first place each time.
            const Contender &c = contenders[(k + static_cast<size_t>(r)) % contenders.size()];
            size_t index = (k + static_cast<size_t>(r)) % contenders.size();
            if (c.setup) c.setup();
            double start = now();
            c.timed();
            double elapsed = now() - start;
            if (c.teardown) c.teardown();
            times[index].push_back(elapsed);
        }
    }
    std::vector<Timing> timings;
    for (auto &t : times) {
        Timing timing;
        timing.median = median(t);
        timing.min = *std::min_element(t.begin(), t.end());
        timing.max = *std::max_element(t.begin(), t.end());
        timings.push_back(timing);
    }
    return timings;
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

// Also deletes what is at that path, so asking again for a name in use removes the file.
std::string temporaryPath(const Context &context, const std::string &name)
{
    std::string path = context.directory + "/" + name;
    removeFile(path);
    return path;
}

void removeFile(const std::string &path)
{
    unlink(path.c_str());
    // SQLite could take a leftover journal for a rollback due on a new file of that name. Errors
    // are ignored, as the files may well not exist.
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

// state must not be 0, which the shifts would map to 0 again.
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
        // 24 random bits, 0 to 16777215, shifted to the range -8388608 to 8388607.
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
        // Lowest bit first: row 10 is bit 2 of byte 1.
        if (r & (1u << 20)) d.bits[static_cast<size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
        // Two bits a code, lowest first: row 5 goes into byte 1, shifted left by 2.
        d.str4Codes[static_cast<size_t>(i) / 4] |= static_cast<unsigned char>(((r >> 30) & 3u) << (2 * (i % 4)));
    }
    for (int k = 0; k < 100; ++k) d.stringStore.push_back("category " + std::to_string(k));
    // Taken once stringStore is complete, as growing it could move the strings. A copy of d would
    // still point into the original.
    for (auto &s : d.stringStore) d.strings.push_back(s.c_str());
    d.str4Strings = {d.strings[0], d.strings[1], d.strings[2], d.strings[3]};
    return d;
}

Labels makeLabels(int32_t n)
{
    Labels labels;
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
    // Offsets become pointers after the last insert, because a growing store may be reallocated.
    for (size_t offset : offsets) labels.pointers.push_back(labels.store.data() + offset);
    return labels;
}
