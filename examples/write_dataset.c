/* A small host: writes a version-3 dataset with one column of each kind, row
   labels and a metadata entry, then reopens it to append one more column. */
#include <stdio.h>
#include <string.h>

#include "strov3/strov3.h"

static void onError(const char *message)
{
    /* The library reports failures through this callback, so main only has to return a status. */
    fprintf(stderr, "strov: %s\n", message);
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "example.strov";
    enum { rows = 5 };
    /* Flags take one bit a row, so five rows fit in one byte; the 2-bit size codes below need two
       bytes. */
    unsigned char flags[1] = {0};
    int32_t counts[rows] = {3, 1, 4, 1, 5};
    float ratios[rows] = {0.5f, 0.25f, 1.0f, 2.0f, 0.0f};
    double prices[rows] = {9.99, 1.5, 2.25, 100.0, 0.0};
    int32_t colourCodes[rows] = {0, 1, 2, 1, 0};
    const char *colours[] = {"red", "green", "blue"};
    unsigned char sizeCodes[2] = {0, 0};
    const char *sizes[] = {"S", "M", "L"};
    const char *labels[rows] = {"first", "second", "third", "fourth", "fifth"};

    /* Rows 0, 2 and 4 are set, which makes the byte 0x15. */
    for (int i = 0; i < rows; i += 2) setBit(flags, i);
    /* The codes 0, 1, 2, 0, 1 pack into the bytes 0x24 and 0x01. */
    for (int i = 0; i < rows; i++) setStr4Value(sizeCodes, i, i % 3);
    /* A missing value is an ordinary array element holding the reserved code; no separate mask is
       passed. */
    counts[3] = missingValueInt();
    prices[4] = missingValueDouble();

    Dataset *ds = startDataset(path, "example", rows, onError);
    if (ds == NULL) return 1;
    /* The chain stops at the first call that returns 0, so nothing more is added after a failure
       and one rollback covers them all. */
    int ok = addBoolColumn(ds, "in_stock", flags, 0) && addIntColumn(ds, "count", counts, 0) &&
             addFloatColumn(ds, "ratio", ratios, 0) && addDoubleColumn(ds, "price", prices, 0) &&
             addStrColumn(ds, "colour", colourCodes, colours, 3, 0) &&
             addStr4Column(ds, "size", sizeCodes, sizes, 3, 0) && addRowLabels(ds, "item", labels, NULL) &&
             addMetaData(ds, "source", "examples/write_dataset.c");
    if (!ok) {
        rollback(ds);
        return 1;
    }
    endDataset(ds, 0);

    ds = reopenDataset(path, onError);
    if (ds == NULL) return 1;
    /* The call takes no count, so the array must hold as many values as the row count given to
       startDataset. */
    int32_t more[rows] = {10, 20, 30, 40, 50};
    if (!addIntColumn(ds, "appended", more, 0)) {
        rollback(ds);
        return 1;
    }
    endDataset(ds, 1);
    printf("wrote %s\n", path);
    return 0;
}
