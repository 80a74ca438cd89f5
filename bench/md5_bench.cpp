/* The name digest against OpenSSL's MD5 over the same bytes in the same
   pieces. */

#include <string.h>

#include <algorithm>

/* The low-level MD5_* calls are deprecated in OpenSSL 3 but still the
   fastest way in, the one a throughput comparison should face. */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "bench/scenarios.h"
#include "common/rules/md5.h"

void runMd5Scenario(Context &context)
{
    const size_t total = context.quick ? (size_t(32) << 20) : (size_t(256) << 20);
    std::vector<unsigned char> data(total);
    uint64_t seed = 42;
    for (size_t i = 0; i < total; i += 8) {
        uint64_t r = nextRandom(seed);
        memcpy(&data[i], &r, 8);
    }
    for (size_t piece : {size_t(4096), size_t(13)}) {
        unsigned char ours[16], theirs[16];
        std::vector<Contender> contenders(2);
        contenders[0].timed = [&] {
            MD5Context c;
            MD5Init(&c);
            for (size_t at = 0; at < total; at += piece)
                MD5Update(&c, &data[at], static_cast<uint32_t>(std::min(piece, total - at)));
            MD5Final(ours, &c);
        };
        contenders[1].timed = [&] {
            MD5_CTX c;
            MD5_Init(&c);
            for (size_t at = 0; at < total; at += piece) MD5_Update(&c, &data[at], std::min(piece, total - at));
            MD5_Final(theirs, &c);
        };
        // The timed runs are children of their own: both digests are made
        // here once to be compared.
        contenders[0].timed();
        contenders[1].timed();
        std::vector<Timing> timings = alternate(contenders, context.repetitions);
        if (memcmp(ours, theirs, 16) != 0) {
            context.notes.push_back("MD5: the digests differ from OpenSSL's");
            return;
        }
        Row row;
        row.scenario = "MD5Update, " + std::to_string(piece) + "-byte pieces";
        row.baseline = "OpenSSL MD5_Update, same pieces";
        row.n = static_cast<int64_t>(total);
        row.libraryTime = timings[0];
        row.baselineTime = timings[1];
        pairedRatio(row, timings[1], timings[0]);
        row.bytes = static_cast<double>(total);
        row.goal = ">= 0.90 (throughput)";
        row.met = row.ratio >= 0.90;
        row.ratioName = "md5_" + std::to_string(piece) + "_throughput_vs_openssl";
        context.rows.push_back(row);
    }
}
