"""The exceptions of the package.

Everything the package raises is a strov.Error. Where a failure has a
matching built-in exception, the class raised derives from both: a missing
file is strov.FileNotFoundError, also a FileNotFoundError; running out of
memory strov.MemoryError, also a MemoryError; a bad argument
strov.ValueError or strov.TypeError. Every class is defined here, named
in the package, so that an error pickles as itself (from a worker process
to its parent, say).
"""

import builtins
import errno as _errno
import os
import stat

# strovread's result codes, as its header numbers them.
OK = 0
ERROR_OPEN = 1
ERROR_NOT_DATASET = 2
ERROR_CORRUPT = 3
ERROR_HOT_JOURNAL = 4
ERROR_BUDGET = 5
ERROR_RANGE = 6
ERROR_NOMEM = 7
ERROR_MISUSE = 8
NOT_CHECKED = 9
ERROR_BUSY = 10


class Error(Exception):
    """A failure of the package or of a library, with the library's message.

    code is the reader library's result code (strovread.h's STROV_ERROR_*)
    when the failure came from it, else None."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.message = message
        self.code = code

    def __str__(self):
        return self.message

    def __reduce__(self):
        return (type(self), (self.message, self.code), _extra_state(self))


def _extra_state(error):
    state = dict(error.__dict__)
    state.pop("message", None)
    state.pop("code", None)
    return state or None


class InvalidDatasetError(Error):
    """The file is not a dataset file (an SQLite file of another kind, or no
    SQLite file at all) or contradicts its format: a short blob, a code past
    its string table, a refused schema, a statement running away."""


class UnfinishedRunError(Error):
    """The file holds an unfinished run: its hot journal restores the
    previous state. strov.recover(path) (or `strov recover`) rolls the run
    back."""


class BusyError(Error):
    """Another process is writing the file now: its run holds the file and
    its journal. Try again once that run has ended."""


class ValueError(Error, builtins.ValueError):
    """A strov.Error that is also a ValueError: an argument of the right
    type the package refuses."""


class TypeError(Error, builtins.TypeError):
    """A strov.Error that is also a TypeError: an argument of a type the
    package does not take."""


class IndexError(Error, builtins.IndexError):
    """A strov.Error that is also an IndexError: a row or index out of
    range."""


class MemoryError(Error, builtins.MemoryError):
    """A strov.Error that is also a MemoryError."""


class ClosedDatasetError(ValueError):
    """A lazy Dataset (from strov.open) was used after its file was closed."""


class ColumnNotFoundError(Error, builtins.KeyError):
    """A column name the dataset does not have."""


def _rebuild_os_error(cls, message, number, filename, code):
    return os_error(message, number, filename, code, cls)


class OSError(Error, builtins.OSError):
    """A strov.Error that is also an OSError, with errno, strerror and
    filename as the system gave them (errno None when unknown)."""

    def __init__(self, message, code=None):
        builtins.OSError.__init__(self, message)
        self.message = message
        self.code = code

    def __reduce__(self):
        return (_rebuild_os_error, (type(self), self.message, self.errno, self.filename, self.code),
                _extra_state(self))

    def __str__(self):
        return self.message


class FileNotFoundError(OSError, builtins.FileNotFoundError):
    """A strov.OSError that is also a FileNotFoundError."""


class FileExistsError(OSError, builtins.FileExistsError):
    """A strov.OSError that is also a FileExistsError."""


class IsADirectoryError(OSError, builtins.IsADirectoryError):
    """A strov.OSError that is also an IsADirectoryError."""


class NotADirectoryError(OSError, builtins.NotADirectoryError):
    """A strov.OSError that is also a NotADirectoryError."""


class PermissionError(OSError, builtins.PermissionError):
    """A strov.OSError that is also a PermissionError."""


_BY_ERRNO = {
    _errno.ENOENT: FileNotFoundError,
    _errno.EEXIST: FileExistsError,
    _errno.EISDIR: IsADirectoryError,
    _errno.ENOTDIR: NotADirectoryError,
    _errno.EACCES: PermissionError,
    _errno.EPERM: PermissionError,
    _errno.EROFS: PermissionError,
}


def os_error(message, number, filename=None, code=None, cls=None):
    """The strov.OSError subclass that fits number (an errno value; None
    when unknown), with errno, strerror and filename set."""
    if cls is None:
        cls = _BY_ERRNO.get(number, OSError)
    error = builtins.OSError.__new__(cls)
    if number is None:
        builtins.OSError.__init__(error, message)
    else:
        builtins.OSError.__init__(error, number, os.strerror(number), filename)
    error.message = message
    error.code = code
    return error


def _open_errno(path):
    """The errno the reader's open met on path, found again: the reader says
    only that the file cannot be opened. None when opening works now."""
    try:
        info = os.stat(path)
    except builtins.OSError as e:
        return e.errno
    if stat.S_ISDIR(info.st_mode):
        return _errno.EISDIR
    if not stat.S_ISREG(info.st_mode):
        return None
    try:
        # O_NONBLOCK: a file that became a FIFO in between must not block.
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0)))
    except builtins.OSError as e:
        return e.errno
    return None


def write_errno(path, existing):
    """The errno that keeps a writer from creating (existing False) or
    changing (existing True) the file at path, found again after the
    library's own message said only that it cannot be opened; None when
    nothing is found."""
    path = os.fsdecode(path)
    try:
        info = os.stat(path)
    except builtins.OSError as e:
        if e.errno != _errno.ENOENT or existing:
            return e.errno
        info = None
    if info is not None:
        if stat.S_ISDIR(info.st_mode):
            return _errno.EISDIR
        if existing and not os.access(path, os.R_OK | os.W_OK):
            return _errno.EACCES
    folder = os.path.dirname(os.path.abspath(path))
    try:
        if not stat.S_ISDIR(os.stat(folder).st_mode):
            return _errno.ENOTDIR
    except builtins.OSError as e:
        return e.errno
    if not os.access(folder, os.W_OK | os.X_OK):
        return _errno.EACCES
    return None


_BY_CODE = {
    ERROR_NOT_DATASET: InvalidDatasetError,
    ERROR_CORRUPT: InvalidDatasetError,
    ERROR_BUDGET: InvalidDatasetError,
    ERROR_HOT_JOURNAL: UnfinishedRunError,
    ERROR_RANGE: IndexError,
    ERROR_NOMEM: MemoryError,
    ERROR_MISUSE: ValueError,
    NOT_CHECKED: Error,
    ERROR_BUSY: BusyError,
}


def reader_error(code, message, path=None):
    """The Error for a result code of the reader library. A code this
    package does not know (a newer library's) gives a plain Error that
    carries it."""
    if code == ERROR_OPEN:
        return os_error(message, _open_errno(path) if path is not None else None, path, code)
    if code == ERROR_HOT_JOURNAL:
        message += " (strov.recover rolls the unfinished run back)"
    return _BY_CODE.get(code, Error)(message, code)


def argument_error(builtin, message):
    """The Error that is also builtin (TypeError, ValueError, ...), for an
    argument the package refuses."""
    return {builtins.TypeError: TypeError, builtins.ValueError: ValueError, builtins.IndexError: IndexError,
            builtins.MemoryError: MemoryError, builtins.KeyError: ColumnNotFoundError}.get(builtin, Error)(message)


def checked_path(path):
    """path (a str, bytes or os.PathLike) as os.fspath gives it; a
    strov.TypeError for anything else, a strov.ValueError for a path that
    holds a NUL."""
    try:
        path = os.fspath(path)
    except builtins.TypeError:
        raise TypeError("a path must be a str, bytes or os.PathLike, not %s" % type(path).__name__) from None
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError("the path %r holds a NUL character" % (path,))
    return path
