#ifndef STROV_BENCH_LIBRARIES_H
#define STROV_BENCH_LIBRARIES_H

/* The three libraries export the same names with different signatures, so
   the benchmark loads each with dlopen and calls it through these tables. */

#include <stdint.h>

#include <string>

extern "C" {
typedef void (*BenchErrorCallback)(const char *message);
typedef int32_t (*BenchProgressCallback)(int32_t index);
}

struct Version3 {
    void *handle = nullptr;
    void (*registerLocklessVfs)() = nullptr;
    void *(*startDataset)(const char *path, const char *name, int32_t rows, BenchErrorCallback) = nullptr;
    void (*endDataset)(void *dataset, int32_t vacuum) = nullptr;
    int32_t (*addBoolColumn)(void *, const char *, const unsigned char *, int32_t) = nullptr;
    int32_t (*addIntColumn)(void *, const char *, const int32_t *, int32_t) = nullptr;
    int32_t (*addDoubleColumn)(void *, const char *, const double *, int32_t) = nullptr;
    int32_t (*addFloatColumn)(void *, const char *, const float *, int32_t) = nullptr;
    int32_t (*addStrColumn)(void *, const char *, const int32_t *, const char *const *, int32_t, int32_t) = nullptr;
    int32_t (*addStr4Column)(void *, const char *, const unsigned char *, const char *const *, int32_t,
                             int32_t) = nullptr;
    int32_t (*addMetaData)(void *, const char *, const char *) = nullptr;
    int32_t (*addRowLabels)(void *, const char *, const char *const *, BenchProgressCallback) = nullptr;
};

struct Version2 {
    void *handle = nullptr;
    void *(*startDataset)(const char *path, const char *name, int32_t rows, BenchErrorCallback) = nullptr;
    void (*endDataset)(void *dataset, int32_t newFile, int32_t vacuum) = nullptr;
    int32_t (*addBoolColumn)(void *, const char *, const unsigned char *, int32_t, const char *const *) = nullptr;
    int32_t (*addIntColumn)(void *, const char *, const int32_t *, int32_t, const char *const *) = nullptr;
    int32_t (*addDoubleColumn)(void *, const char *, const double *, int32_t, const char *const *) = nullptr;
    int32_t (*addFloatColumn)(void *, const char *, const float *, int32_t, const char *const *) = nullptr;
    int32_t (*addStrColumn)(void *, const char *, const int32_t *, const char *const *, int32_t, int32_t,
                            const char *const *) = nullptr;
    int32_t (*addStr4Column)(void *, const char *, const unsigned char *, const char *const *, int32_t, int32_t,
                             const char *const *) = nullptr;
    int32_t (*setDatasetMetaData)(void *, const char *const *, const char *const *, int32_t) = nullptr;
    int32_t (*addRowLabels)(void *, const char *, const char *const *) = nullptr;
};

struct Version1 {
    void *handle = nullptr;
    void *(*startDataset)(const char *path, const char *name, int32_t rows) = nullptr;
    void (*endDataset)(void *dataset) = nullptr;
    int32_t (*setDatasetMetaData)(void *, const char *const *, const char *const *, int32_t) = nullptr;
    int32_t (*addBoolColumn)(void *, const char *, const unsigned char *, const char *const *) = nullptr;
    int32_t (*addIntColumn)(void *, const char *, const int32_t *, const char *const *) = nullptr;
    int32_t (*addDoubleColumn)(void *, const char *, const double *, const char *const *) = nullptr;
    int32_t (*addStrColumn)(void *, const char *, const int32_t *, const char *const *, int32_t, int32_t,
                            const char *const *) = nullptr;
    int32_t (*addStr4Column)(void *, const char *, const unsigned char *, const char *const *, int32_t, int32_t,
                             const char *const *) = nullptr;
    int32_t (*addRowLabels)(void *, const char *, const char *const *) = nullptr;
};

/* Each load fills the table from the library at path and returns an empty
   text, or returns why the library cannot be used (missing file, missing
   export); the scenarios of that version are then skipped. */
std::string loadVersion3(const std::string &path, Version3 &out);
std::string loadVersion2(const std::string &path, Version2 &out);
std::string loadVersion1(const std::string &path, Version1 &out);

#endif
