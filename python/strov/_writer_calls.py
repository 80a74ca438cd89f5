"""The writer libraries of versions 3, 2 and 1 through ctypes: their files,
the C signatures of their exports, and Run, which calls them.

A run is one handle of one library: the calls below are the ones a C host
makes, in the same order, with the same arrays. Every failed call raises
Error with the library's message: versions 3 and 2 pass it to an error
callback; version 1 (and version 2 when a file cannot be opened) prints it
to standard output, so those calls run with file descriptor 1 redirected
into a temporary file that is read back afterwards.
"""

import ctypes
import os
import sys
import tempfile
import threading
from ctypes import CFUNCTYPE, c_char_p, c_int32, c_void_p

from . import _library
from ._errors import Error
from ._library import text

WRITER_FILES = {3: "libstrov3_x64.so", 2: "libstrov2_x64.so", 1: "libstrov1_x64.so"}

ERROR_CALLBACK = CFUNCTYPE(None, c_char_p)
PROGRESS_CALLBACK = CFUNCTYPE(c_int32, c_int32)

_P = c_void_p  # handles, arrays and host memory
_S = c_char_p
_I = c_int32

SIGNATURES = {
    3: {
        "startDataset": (_P, [_S, _S, _I, ERROR_CALLBACK]),
        "reopenDataset": (_P, [_S, ERROR_CALLBACK]),
        "endDataset": (None, [_P, _I]),
        "rollback": (None, [_P]),
        "addBoolColumn": (_I, [_P, _S, _P, _I]),
        "addIntColumn": (_I, [_P, _S, _P, _I]),
        "addFloatColumn": (_I, [_P, _S, _P, _I]),
        "addDoubleColumn": (_I, [_P, _S, _P, _I]),
        "addStrColumn": (_I, [_P, _S, _P, _P, _I, _I]),
        "addStr4Column": (_I, [_P, _S, _P, _P, _I, _I]),
        "addRowLabels": (_I, [_P, _S, _P, PROGRESS_CALLBACK]),
        "addMetaData": (_I, [_P, _S, _S]),
        "setMetaData": (_I, [_P, _S, _S, _S, _P, _I, _I]),
    },
    2: {
        "startDataset": (_P, [_S, _S, _I, ERROR_CALLBACK]),
        "reopenDataset": (_P, [_S, ERROR_CALLBACK]),
        "endDataset": (None, [_P, _I, _I]),
        "addBoolColumn": (_I, [_P, _S, _P, _I, _P]),
        "addIntColumn": (_I, [_P, _S, _P, _I, _P]),
        "addFloatColumn": (_I, [_P, _S, _P, _I, _P]),
        "addDoubleColumn": (_I, [_P, _S, _P, _I, _P]),
        "addStrColumn": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addStr4Column": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addRowLabels": (_I, [_P, _S, _P]),
        "setMetaData": (_I, [_P, _I, _S, _S]),
        "updateMetaData": (_I, [_P, _I, _S, _S]),
    },
    1: {
        "startDataset": (_P, [_S, _S, _I]),
        "endDataset": (None, [_P]),
        "addBoolColumn": (_I, [_P, _S, _P, _P]),
        "addIntColumn": (_I, [_P, _S, _P, _P]),
        "addDoubleColumn": (_I, [_P, _S, _P, _P]),
        "addStrColumn": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addStr4Column": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addRowLabels": (_I, [_P, _S, _P]),
        "setDatasetMetaData": (_I, [_P, _P, _P, _I]),
    },
}


# Redirecting descriptor 1 is process-wide: one capture at a time.
_stdout_lock = threading.Lock()
_libc = ctypes.CDLL(None)
_libc.fflush.argtypes = [c_void_p]
_SQLITE_PREFIX = b"SQLite Error: "
_OPEN_PREFIX = b"Error opening "


def _captured_stdout(call, messages):
    """Runs call() with standard output going to a temporary file; lines the
    libraries print as failures go to messages, anything else is written on
    to the real standard output afterwards."""
    with _stdout_lock:
        try:
            sys.stdout.flush()
        except (AttributeError, ValueError, OSError):
            pass
        _libc.fflush(None)
        try:
            saved = os.dup(1)
        except OSError:
            return call()  # no standard output to capture
        with tempfile.TemporaryFile() as sink:
            try:
                os.dup2(sink.fileno(), 1)
                result = call()
            finally:
                _libc.fflush(None)
                os.dup2(saved, 1)
                os.close(saved)
            sink.seek(0)
            printed = sink.read()
    others = []
    for line in printed.splitlines(keepends=True):
        if line.startswith(_SQLITE_PREFIX):
            messages.append(text(line[len(_SQLITE_PREFIX):].rstrip(b"\n")))
        elif line.startswith(_OPEN_PREFIX):
            messages.append(text(line.rstrip(b"\n")))
        else:
            others.append(line)
    if others:
        os.write(1, b"".join(others))
    return result


class Run:
    """One handle of one writer library, from start or reopen to the end."""

    def __init__(self, version):
        self.version = version
        self.f = _library.functions(WRITER_FILES[version], SIGNATURES[version])
        self.messages = []
        self.handle = None
        # Kept referenced for the handle's whole life: the library calls it.
        self.callback = ERROR_CALLBACK(lambda message: self.messages.append(text(message or b"")))

    def _call(self, function, *args, printed=False):
        del self.messages[:]
        if printed:
            return _captured_stdout(lambda: function(*args), self.messages)
        return function(*args)

    def _failure(self, what):
        message = self.messages[-1] if self.messages else "the library refused it without a message"
        return Error("%s: %s" % (what, message))

    def start(self, path, name, rows):
        path_bytes = os.fsencode(path)
        what = "cannot create %s" % os.fsdecode(path_bytes)
        if self.version == 1:
            handle = self._call(self.f["startDataset"], path_bytes, name, rows, printed=True)
        else:
            handle = self._call(self.f["startDataset"], path_bytes, name, rows, self.callback, printed=self.version == 2)
        if not handle:
            raise self._failure(what)
        self.handle = handle

    def reopen(self, path):
        path_bytes = os.fsencode(path)
        what = "cannot reopen %s" % os.fsdecode(path_bytes)
        handle = self._call(self.f["reopenDataset"], path_bytes, self.callback, printed=self.version == 2)
        if not handle:
            if not self.messages:
                raise Error("%s: it holds no stored digests (its last run was never ended)" % what)
            raise self._failure(what)
        self.handle = handle

    def _column(self, function, name, *args):
        what = "cannot add column %r" % name.decode("utf-8", "surrogateescape")
        if self.version == 1:
            ok = self._call(self.f[function], self.handle, name, *args, None, printed=True)
        elif self.version == 2:
            ok = self._call(self.f[function], self.handle, name, *args, None)
        else:
            ok = self._call(self.f[function], self.handle, name, *args)
        if not ok:
            raise self._failure(what)

    def add_column(self, column):
        """column: a _preparing.Prepared of this run's version."""
        address = column.values.ctypes.data
        if column.kind == "bool":
            self._column("addBoolColumn", column.name, address, *self._format(0))
        elif column.kind == "int32":
            self._column("addIntColumn", column.name, address, *self._format(0))
        elif column.kind == "float32":
            self._column("addFloatColumn", column.name, address, *self._format(0))
        elif column.kind == "double":
            self._column("addDoubleColumn", column.name, address, *self._format(0))
        else:
            strings = column.strings
            if isinstance(strings, list):  # a few texts as bytes, from a test or the bench
                table = (c_char_p * max(len(strings), 1))(*strings)
                pointers, count = ctypes.addressof(table), len(strings)
            else:  # _preparing.TextPointers
                pointers, count = strings.address, len(strings)
            function = "addStrColumn" if column.kind == "string" else "addStr4Column"
            self._column(function, column.name, address, pointers, count, column.format)

    def _format(self, value):
        # Version 1 keeps no format for the numeric kinds.
        return () if self.version == 1 else (value,)

    def add_labels(self, header, pointers):
        """pointers: a numpy array of the rows' label addresses."""
        what = "cannot add the row labels"
        args = [self.handle, header, pointers.ctypes.data]
        if self.version == 3:
            args.append(PROGRESS_CALLBACK())
        if not self._call(self.f["addRowLabels"], *args, printed=self.version == 1):
            raise self._failure(what)

    def add_metadata(self, entries):
        """Adds dataset entries, in order: entries is a list of (name, value)
        bytes, neither holding a NUL."""
        what = "cannot add the metadata entries"
        if self.version == 1:
            names = (c_char_p * max(len(entries), 1))(*[n for n, _ in entries])
            values = (c_char_p * max(len(entries), 1))(*[v for _, v in entries])
            if not self._call(self.f["setDatasetMetaData"], self.handle, ctypes.addressof(names),
                              ctypes.addressof(values), len(entries), printed=True):
                raise self._failure(what)
            return
        for name, value in entries:
            if self.version == 3:
                ok = self._call(self.f["addMetaData"], self.handle, name, value)
            else:
                ok = self._call(self.f["setMetaData"], self.handle, 1, name, value)
            if not ok:
                raise self._failure(what)

    def replace_metadata(self, name, value):
        """Sets the value of the dataset entry name (bytes) to value (bytes)
        in a version-3 or version-2 file."""
        if self.version == 3:
            ok = self._call(self.f["setMetaData"], self.handle, b"STROV", name, value, None, 0, 1)
        else:
            ok = self._call(self.f["updateMetaData"], self.handle, 1, name, value)
        if not ok:
            raise self._failure("cannot replace the metadata entry %r" % text(name))

    def end(self, new_file=True):
        """Commits and releases the handle; Error when the commit reported
        a failure."""
        handle, self.handle = self.handle, None
        what = "cannot finish the file"
        if self.version == 3:
            self._call(self.f["endDataset"], handle, 0)
        elif self.version == 2:
            self._call(self.f["endDataset"], handle, 1 if new_file else 0, 0)
        else:
            self._call(self.f["endDataset"], handle, printed=True)
        if self.messages:
            raise self._failure(what)

    def abandon(self, new_file=True):
        """Releases the handle after a failure: version 3 rolls the run back;
        versions 2 and 1 have no rollback and can only end it."""
        handle, self.handle = self.handle, None
        if handle is None:
            return
        if self.version == 3:
            self.f["rollback"](handle)
        elif self.version == 2:
            self._call(self.f["endDataset"], handle, 1 if new_file else 0, 0)
        else:
            self._call(self.f["endDataset"], handle, printed=True)
