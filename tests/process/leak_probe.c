/* Loses one block on purpose: the leak checkers of the test runs must report
   it, or they would not report the libraries' leaks either. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *volatile kept;

int main(void)
{
    kept = malloc(64);
    if (kept == NULL) return 1;
    strcpy(kept, "lost");
    printf("%s\n", kept);
    kept = NULL;
    return 0;
}
