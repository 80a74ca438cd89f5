#ifndef STROV_COMMON_SIDE_FILES_H
#define STROV_COMMON_SIDE_FILES_H

/* The files SQLite keeps beside a database, found by name: its rollback
   journal (suffix "-journal") and, in WAL mode, its write-ahead log ("-wal").
   SQLite opens them at a connection's first read, so whoever opens a dataset
   file looks at them first: opening a FIFO there blocks for ever, and a log
   there turns the connection to WAL mode, which creates files beside the
   database. The one file of the platform's own calls (side_files_posix.cpp,
   side_files_windows.cpp), with the two other calls the libraries make
   outside SQLite: deleting a file and reading a journal's first byte. Paths
   are UTF-8 text, as SQLite takes them on both platforms. Nothing here
   throws or prints. */

/* What stands at a name: nothing, a regular file, a directory, or anything
   else (a FIFO, a device, a socket, a symbolic link); unknown when the name
   could not be formed (no memory). */
enum FileKind { fileKindNone, fileKindRegular, fileKindDirectory, fileKindOther, fileKindUnknown };

/* The name SQLite gives the file it keeps beside the database at path: path
   and suffix, beside the file a symbolic link points to, since SQLite
   resolves the link. Null when no memory; release with free(). */
char *sideFileName(const char *path, const char *suffix);

/* What stands at name itself (a link is not followed). */
FileKind fileKindAt(const char *name);

/* What a path leads to, a link followed; for none, *error (may be null)
   gets the platform's error number, for strerror. */
FileKind fileKindOf(const char *path, int *error);

/* What stands at the name sideFileName gives. */
FileKind sideFileKind(const char *path, const char *suffix);

/* Deletes the file at path: 0 on success, -1 otherwise (nothing there, a
   directory). */
int removeFile(const char *path);

/* The first byte of the file at name, or -1 when it cannot be read. */
int firstByteAt(const char *name);

#endif
