/*
 * Opens the dataset named on the command line, or a default file, and prints its version, its row
 * count and a line for each column. A column that fails to read is reported on standard error and
 * the loop goes on to the next.
 */
#include "strovread/strovread.h"
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    strov_error error;
    strov_file *file = strov_open(argc > 1 ? argv[1] : "data.strov", &error);
    if (!file) {
        fprintf(stderr, "%s\n", error.message);
        return 1;
    }
    int64_t rows = strov_row_count(file);
    printf("version %d, %lld rows\n", strov_version(file), (long long)rows);
    for (int64_t k = 0; k < strov_column_count(file); k++) {
        size_t size = strov_column_decoded_size(file, k);
        /* malloc(0) may return null, so an empty column still asks for one byte. */
        unsigned char *values = malloc(size ? size : 1);
        if (strov_read_column(file, k, values, size) != STROV_OK) {
            fprintf(stderr, "%s\n", strov_last_error(file));
        } else if (strov_column_kind(file, k) == STROV_KIND_INT32 && rows > 0) {
            /* The row test above guarantees that element 0 exists. */
            printf("%s: first value %d\n", strov_column_name(file, k, NULL), ((int32_t *)values)[0]);
        } else {
            printf("%s: kind %d\n", strov_column_name(file, k, NULL), strov_column_kind(file, k));
        }
        free(values);
    }
    strov_close(file);
    return 0;
}
