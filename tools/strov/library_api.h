/*
 * Declares the call signatures of the three dataset libraries as plain structs of function
 * pointers, and the functions that fill them. The fields have no initial values, so a struct must
 * be resolved before a pointer in it is read. The signatures are the only description of the
 * arguments the compiler sees, since dlsym knows nothing but names; a change here must follow the
 * library's real export exactly.
 */
#ifndef STROV_TOOL_LIBRARY_API_H
#define STROV_TOOL_LIBRARY_API_H

/* The exports of the three dataset libraries that the import calls, as
   function pointers resolved with dlsym. The three libraries export the same
   names with different arguments, so each version has its own table. The
   handle is opaque to the tool and passed as void*. */

#include <cstdint>
#include <string>

#include "tools/strov/library_loader.h"

namespace strovtool {

extern "C" {
// The typedefs stand in an extern "C" block so that the pointers have C language linkage, as a
// callback passed into a C interface needs.
typedef void (*ErrorCallbackFn)(const char *message);
typedef int32_t (*ProgressCallbackFn)(int32_t index);
}

// No add function takes the number of rows. It is fixed by startDataset, so the per-row arrays
// handed over later must cover that many rows.
struct Version3Api {
    void *(*startDataset)(const char *path, const char *name, int32_t rowCount, ErrorCallbackFn onError);
    int32_t (*addBoolColumn)(void *dataset, const char *name, const unsigned char *bits, int32_t format);
    int32_t (*addIntColumn)(void *dataset, const char *name, const int32_t *values, int32_t format);
    int32_t (*addDoubleColumn)(void *dataset, const char *name, const double *values, int32_t format);
    // count gives the length of strings, while codes covers the rows, so the two arrays usually
    // differ in length.
    int32_t (*addStrColumn)(void *dataset, const char *name, const int32_t *codes, const char *const *strings,
                            int32_t count, int32_t format);
    // The codes are bytes here and int32_t in addStrColumn, so the two functions cannot share a
    // code array.
    int32_t (*addStr4Column)(void *dataset, const char *name, const unsigned char *codes,
                             const char *const *strings, int32_t count, int32_t format);
    int32_t (*addRowLabels)(void *dataset, const char *header, const char *const *labels,
                            ProgressCallbackFn progress);
    void (*endDataset)(void *dataset, int32_t vacuum);
    // Neither of the other tables has a function to discard a dataset; they offer only endDataset.
    void (*rollback)(void *dataset);
};

// Unlike version 3, the column functions end with propertyValues, and addRowLabels has no progress
// callback.
struct Version2Api {
    void *(*startDataset)(const char *path, const char *name, int32_t rowCount, ErrorCallbackFn onError);
    int32_t (*addBoolColumn)(void *dataset, const char *name, const unsigned char *flags, int32_t format,
                             const char *const *propertyValues);
    int32_t (*addIntColumn)(void *dataset, const char *name, const int32_t *values, int32_t format,
                            const char *const *propertyValues);
    int32_t (*addDoubleColumn)(void *dataset, const char *name, const double *values, int32_t format,
                               const char *const *propertyValues);
    int32_t (*addStrColumn)(void *dataset, const char *name, const int32_t *codes, const char *const *strings,
                            int32_t count, int32_t format, const char *const *propertyValues);
    int32_t (*addStr4Column)(void *dataset, const char *name, const unsigned char *codes,
                             const char *const *strings, int32_t count, int32_t format,
                             const char *const *propertyValues);
    int32_t (*addRowLabels)(void *dataset, const char *header, const char *const *labels);
    // Called through version 3's signature, the vacuum argument would arrive as newFile, and
    // vacuum itself would be whatever the register held.
    void (*endDataset)(void *dataset, int32_t newFile, int32_t vacuum);
};

// No error callback is passed at the start, so messages cannot be received through this table. The
// number and boolean columns take no format argument, while the two string functions do.
struct Version1Api {
    void *(*startDataset)(const char *path, const char *name, int32_t rowCount);
    int32_t (*addBoolColumn)(void *dataset, const char *name, const unsigned char *values,
                             const char *const *propertyValues);
    int32_t (*addIntColumn)(void *dataset, const char *name, const int32_t *values,
                            const char *const *propertyValues);
    int32_t (*addDoubleColumn)(void *dataset, const char *name, const double *values,
                               const char *const *propertyValues);
    int32_t (*addStrColumn)(void *dataset, const char *name, const int32_t *codes, const char *const *texts,
                            int32_t count, int32_t stringFormat, const char *const *propertyValues);
    int32_t (*addStr4Column)(void *dataset, const char *name, const unsigned char *codes,
                             const char *const *texts, int32_t count, int32_t stringFormat,
                             const char *const *propertyValues);
    int32_t (*addRowLabels)(void *dataset, const char *header, const char *const *labels);
    // With no vacuum argument there is no way to ask for compaction, in keeping with runImport
    // refusing --vacuum for format 1.
    void (*endDataset)(void *dataset);
};

/* Resolves every export the import needs; false with error naming the first
   one missing. */
bool resolveVersion3(const LoadedLibrary &library, Version3Api &api, std::string &error);
bool resolveVersion2(const LoadedLibrary &library, Version2Api &api, std::string &error);
bool resolveVersion1(const LoadedLibrary &library, Version1Api &api, std::string &error);

}  // namespace strovtool

#endif
