"""The exceptions of the package.

Everything the package raises is a strov.Error. Where a failure has a
matching built-in exception, the class raised derives from both: a missing
file is also a FileNotFoundError, running out of memory also a MemoryError,
an unknown column name also a KeyError. Those classes are made here, one per
built-in class, so that `except FileNotFoundError` and `except strov.Error`
both catch them.
"""

import errno as _errno
import os
import stat
import threading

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


class InvalidDatasetError(Error):
    """The file is not a dataset file (an SQLite file of another kind, or no
    SQLite file at all) or contradicts its format: a short blob, a code past
    its string table, a refused schema, a statement running away."""


class UnfinishedRunError(Error):
    """The file holds an unfinished run: its hot journal restores the
    previous state (`strov recover` rolls the run back)."""


class ClosedDatasetError(Error, ValueError):
    """A lazy Dataset (from strov.open) was used after its file was closed."""


class ColumnNotFoundError(Error, KeyError):
    """A column name the dataset does not have."""


_derived = {}
_derived_lock = threading.Lock()


def _both(builtin):
    """The subclass of Error and builtin (one per builtin class)."""
    with _derived_lock:
        if builtin not in _derived:
            _derived[builtin] = type(builtin.__name__, (Error, builtin), {
                "__doc__": "strov.Error that is also a %s." % builtin.__name__,
                "__module__": "strov",
                "__str__": Error.__str__,
            })
        return _derived[builtin]


def os_error(message, number, filename=None, code=None):
    """An Error that is also the OSError subclass Python gives number (an
    errno value; None when unknown), with errno, strerror and filename set."""
    if number is None:
        cls = _both(OSError)
        error = cls.__new__(cls, message)
        OSError.__init__(error, message)
    else:
        cls = _both(type(OSError(number, "")))
        error = cls.__new__(cls, number, os.strerror(number), filename)
        OSError.__init__(error, number, os.strerror(number), filename)
    error.message = message
    error.code = code
    return error


def _open_errno(path):
    """The errno the reader's open met on path, found again: the reader says
    only that the file cannot be opened. None when opening works now."""
    try:
        info = os.stat(path)
    except OSError as e:
        return e.errno
    if stat.S_ISDIR(info.st_mode):
        return _errno.EISDIR
    if not stat.S_ISREG(info.st_mode):
        return None
    try:
        # O_NONBLOCK: a file that became a FIFO in between must not block.
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0)))
    except OSError as e:
        return e.errno
    return None


_BY_CODE = {
    ERROR_NOT_DATASET: InvalidDatasetError,
    ERROR_CORRUPT: InvalidDatasetError,
    ERROR_BUDGET: InvalidDatasetError,
    ERROR_HOT_JOURNAL: UnfinishedRunError,
}


def reader_error(code, message, path=None):
    """The Error for a result code of the reader library. A code this
    package does not know (a newer library's) gives a plain Error that
    carries it."""
    if code == ERROR_OPEN:
        return os_error(message, _open_errno(path) if path is not None else None, path, code)
    if code == ERROR_NOMEM:
        return _both(MemoryError)(message, code)
    if code == ERROR_RANGE:
        return _both(IndexError)(message, code)
    if code == ERROR_MISUSE:
        return _both(ValueError)(message, code)
    return _BY_CODE.get(code, Error)(message, code)


def argument_error(builtin, message):
    """An Error that is also builtin (TypeError, ValueError, ...), for an
    argument the package refuses."""
    return _both(builtin)(message)
