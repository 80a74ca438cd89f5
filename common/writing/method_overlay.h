#ifndef STROV_COMMON_METHOD_OVERLAY_H
#define STROV_COMMON_METHOD_OVERLAY_H

/* File methods laid over a file's own: a file gets a method table of the
   overlay's, copied from its table with some methods replaced, and each
   replacement calls the table below with the file pointing at that table for
   the length of the call, so that a layer below that is itself an overlay
   finds its own table in turn.

   An overlay of one kind keeps one table per distinct table below, made the
   first time that table is seen and never rewritten or freed while the
   process lives: a file may point at it until it closes, whoever unloads
   what. Each library that compiles this keeps its own registries. Nothing
   here can throw: SQLite calls the methods from C. */

#include <pthread.h>
#include <sqlite3.h>

/* One table of an overlay: the table below and the file's table over it. */
struct OverlayTable {
    const sqlite3_io_methods *lower;
    sqlite3_io_methods table;
    OverlayTable *next;
};

/* The tables of one kind of overlay. fill replaces the overlay's methods in
   table, a copy of the table below; the rest stay the table below's. */
struct OverlayKind {
    void (*fill)(sqlite3_io_methods &table);
    OverlayTable *tables;
    pthread_mutex_t mutex;
};

/* The kind's table over lower, made on first sight; lower itself when it is
   one of the kind's tables already. Null when no memory. */
const sqlite3_io_methods *overlayOver(OverlayKind &kind, const sqlite3_io_methods *lower);

/* The kind's table the file points to, or null for a file the kind does not
   cover (which gets nothing passed on, so that nothing can recurse). Takes
   no lock: a table is complete before it is published, and never changes. */
const OverlayTable *overlayOf(const OverlayKind &kind, const sqlite3_file *file);

/* Calls the table below's method with the file pointing at that table, then
   at the overlay's again. */
template <typename Result, typename... Parameters, typename... Arguments>
Result callBelow(sqlite3_file *file, const OverlayTable &overlay,
                 Result (*sqlite3_io_methods::*method)(sqlite3_file *, Parameters...), Arguments... arguments)
{
    struct PointingBelow {
        sqlite3_file *file;
        const sqlite3_io_methods *own;
        ~PointingBelow() { file->pMethods = own; }
    } during{file, &overlay.table};
    file->pMethods = overlay.lower;
    return (overlay.lower->*method)(file, arguments...);
}

#endif
