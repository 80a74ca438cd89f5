#ifndef STROV_COMMON_HELD_PAGES_H
#define STROV_COMMON_HELD_PAGES_H

/* Pages held back from the disk while a large column goes in.

   A large column is inserted as a zero-filled row and then written into that
   row (common/writing/column_insert.cpp). The zero-filled row is a chain of overflow
   pages, each all zeros but for its first four bytes (the number of the next
   page); SQLite writes the ones its cache cannot keep, and reads them back
   when the data go in, so that every page would reach the file twice. While
   pages are held, a write of such a page past the end of the file is not
   made: the page's offset and first four bytes are kept instead, every read
   of it gets exactly those bytes and zeros, and the file size counts it. The
   write of the page's data then replaces it, so that each page reaches the
   file once.

   What a read returns is always the bytes SQLite wrote: a held page lies past
   the end of the file or in a hole, which reads as zeros. Pages are held only
   between startHoldingPages and stopHoldingPages, that is during the insert
   of the zero-filled row and the cache flush after it; the data are written
   afterwards, each write made as it comes, so that a full disk or an I/O
   error is met in the column's own call, as without holding.

   For that while the main file of the connection gets a method table of its
   own, an overlay (common/writing/method_overlay.h) made once per table it covers
   and never freed: every call goes on to the file's previous table, with the
   file pointing at it for the length of the call, and reading, writing,
   truncating, syncing, the file size and closing see the held pages.
   finishHeldPages gives the file its previous table back before the column's
   call returns. Nothing here can throw: SQLite calls these methods from C. */

#include <sqlite3.h>

/* Puts the held-page methods over the main file of db and holds its new
   pages from now on: those past the end of the file and past the pages the
   database has now, which only the insert about to be made can add. Gives 0,
   changing nothing, when it cannot (no memory, a file read through a memory
   map): the pages are then written as they come. */
int startHoldingPages(sqlite3 *db);

/* Holds no further pages; those held stay held until their data are written. */
void stopHoldingPages(sqlite3 *db);

/* How finishHeldPages ends the holding. */
enum HeldPagesEnd {
    writeCachedPages, /* flush the cache, so that the data of every held page are written now */
    forgetHeldPages,  /* the insert was rolled back: its pages lie past the database's pages */
    writeHeldPages,   /* write what is held as it is */
};

/* Ends what startHoldingPages began; the file gets its previous methods back.
   A page still held after writeCachedPages (none should be) is written as it
   is. SQLITE_OK or the first failing result; after a failure the file keeps
   the methods of the pages still held, so that it reads right, and a later
   finishHeldPages writes them. */
int finishHeldPages(sqlite3 *db, HeldPagesEnd how);

#endif
