"""The reader library libstrovread through ctypes: the C signatures of its
exports, and File, an open handle whose methods make the calls.

Every File method is called with the handle held (File.use()); what a
method gives as a numpy view borrows the library's memory, valid while
the handle is held and, as the method says, until the next call or until
strov_close.
"""

import ctypes
import os
import threading
import weakref
from ctypes import POINTER, Structure, c_char, c_char_p, c_int, c_int64, c_size_t, c_uint8, c_void_p

import numpy as np

from . import _library
from ._errors import ERROR_CORRUPT, OK, ClosedDatasetError, Error, checked_path, reader_error
from ._library import text

READER_FILE = "libstrovread.so"


class ErrorRecord(Structure):
    """strovread's strov_error, which strov_open fills when it fails."""

    _fields_ = [("code", c_int), ("message", c_char * 512)]


_P = c_void_p  # handles, buffers and the pointers the library hands out
_PP = POINTER(c_void_p)
_SIZE = POINTER(c_size_t)

SIGNATURES = {
    "strov_open": (_P, [c_char_p, POINTER(ErrorRecord)]),
    "strov_close": (None, [_P]),
    "strov_last_error": (c_char_p, [_P]),
    "strov_version": (c_int, [_P]),
    "strov_minor_version": (c_int, [_P]),
    "strov_row_count": (c_int64, [_P]),
    "strov_column_count": (c_int64, [_P]),
    "strov_dataset_name": (_P, [_P]),
    "strov_column_name": (_P, [_P, c_int64, _SIZE]),
    "strov_column_kind": (c_int, [_P, c_int64]),
    "strov_column_format": (c_int, [_P, c_int64, POINTER(c_int64)]),
    "strov_column_has_string_table": (c_int, [_P, c_int64]),
    "strov_column_string_count": (c_int64, [_P, c_int64]),
    "strov_column_strings": (c_int, [_P, c_int64, _PP, _SIZE]),
    "strov_column_string_offsets": (c_int, [_P, c_int64, _PP]),
    "strov_column_element_size": (c_size_t, [_P, c_int64]),
    "strov_read_column_rows": (c_int, [_P, c_int64, c_int64, c_int64, _P, c_size_t]),
    "strov_has_labels": (c_int, [_P]),
    "strov_label_rows": (c_int, [_P, c_int64, c_int64, _PP, _PP, _PP]),
    "strov_label_header": (_P, [_P]),
    "strov_meta_count": (c_int64, [_P]),
    "strov_meta_field_count": (c_int, [_P]),
    "strov_meta_field": (c_int, [_P, c_int64, c_int, _PP, _SIZE]),
}

# The reader's kind numbers, in the order of its header.
KINDS = {1: "bool", 2: "int32", 3: "float32", 4: "double", 5: "string", 6: "str4"}

# SQLite storage classes of metadata fields.
_INTEGER, _FLOAT, _TEXT, _BLOB, _NULL = 1, 2, 3, 4, 5


def reader():
    """The typed exports of libstrovread, bound once per process."""
    return _library.functions(READER_FILE, SIGNATURES)


def _view(pointer, count, ctype):
    """The count elements at pointer as a numpy array that borrows the
    library's memory (copy before the library may free it)."""
    if count == 0:
        return np.empty(0, dtype=np.dtype(ctype))
    return np.ctypeslib.as_array(ctypes.cast(pointer, POINTER(ctype)), (count,))


def _meta_value(storage, raw):
    if storage == _NULL or raw is None:
        return None
    if storage == _INTEGER:
        return int(raw)
    if storage == _FLOAT:
        return float(raw)
    if storage == _BLOB:
        return raw
    return text(raw)


class File:
    """An open reader handle. Calls go through use(), which holds the
    handle's lock (the library takes one thread at a time per file, and
    some of what it hands out is valid only until the next such call) and
    refuses a closed file."""

    def __init__(self, path):
        path = checked_path(path)
        self.f = reader()
        self.path = os.fsdecode(path)
        error = ErrorRecord()
        handle = self.f["strov_open"](os.fsencode(path), ctypes.byref(error))
        if not handle:
            message = text(error.message) or "%s: cannot be read" % self.path
            raise reader_error(error.code, message, self.path)
        self.handle = handle
        self.lock = threading.RLock()
        # A Dataset dropped without close still releases its file.
        self._finalizer = weakref.finalize(self, self.f["strov_close"], handle)

    def close(self):
        with self.lock:
            self.handle = None
            self._finalizer()

    @property
    def closed(self):
        return self.handle is None

    def use(self):
        self.lock.acquire()
        if self.handle is None:
            self.lock.release()
            raise ClosedDatasetError("%s: the dataset was closed; strov.open it again to read from it" % self.path)
        return _Held(self)

    def _call(self, name, *args):
        return self.f[name](self.handle, *args)

    def _failure(self, code, what):
        message = self.f["strov_last_error"](self.handle)
        message = text(message) if message else "%s: cannot be read" % what
        if not message.startswith(self.path + ": "):
            message = "%s: %s" % (self.path, message)
        return reader_error(code, message)

    # ---- what the open read

    def version(self):
        return self._call("strov_version")

    def minor_version(self):
        """The minor version, None when the format has none."""
        minor = self._call("strov_minor_version")
        return None if minor < 0 else minor

    def row_count(self):
        return int(self._call("strov_row_count"))

    def dataset_name(self):
        name = self._call("strov_dataset_name")
        return text(ctypes.string_at(name)) if name else ""

    def label_header(self):
        """The label header, None without one."""
        header = self._call("strov_label_header")
        return text(ctypes.string_at(header)) if header else None

    def has_labels(self):
        return bool(self._call("strov_has_labels"))

    def columns(self):
        """(name, kind, format or None, has_string_table) of each column, in
        file order."""
        columns = []
        length = c_size_t()
        format_value = c_int64()
        for i in range(self._call("strov_column_count")):
            raw = self._call("strov_column_name", i, ctypes.byref(length))
            kind = KINDS.get(self._call("strov_column_kind", i))
            if not raw or kind is None:
                raise self._failure(ERROR_CORRUPT, "column %d" % i)
            name = text(ctypes.string_at(raw, length.value))
            has_format = self._call("strov_column_format", i, ctypes.byref(format_value))
            has_table = bool(self._call("strov_column_has_string_table", i))
            columns.append((name, kind, format_value.value if has_format else None, has_table))
        return columns

    def metadata(self):
        """The meta_data rows, each a tuple of its fields."""
        fields = self._call("strov_meta_field_count")
        pointer = c_void_p()
        length = c_size_t()
        entries = []
        for entry in range(self._call("strov_meta_count")):
            row = []
            for field in range(fields):
                storage = self._call("strov_meta_field", entry, field, ctypes.byref(pointer), ctypes.byref(length))
                raw = ctypes.string_at(pointer.value, length.value) if pointer.value else b""
                row.append(_meta_value(storage, raw))
            entries.append(tuple(row))
        return entries

    # ---- columns and string tables

    def read_rows(self, index, name, first, values):
        """Decodes len(values) rows of column index (named name), from row
        first on, into the numpy array values."""
        size = self._call("strov_column_element_size", index)
        if size != values.itemsize:
            raise Error("%s: column %r decodes to %d bytes a row, not %d" % (self.path, name, size, values.itemsize))
        code = self._call("strov_read_column_rows", index, first, len(values), values.ctypes.data, values.nbytes)
        if code != OK:
            raise self._failure(code, "column %r" % name)

    def _block(self, index, name, has_table):
        """(address, size) of the table's block of NUL-terminated strings;
        (None, 0) without a table."""
        block, size = c_void_p(), c_size_t()
        if self._call("strov_column_strings", index, ctypes.byref(block), ctypes.byref(size)):
            return block.value, size.value
        if not has_table:
            return None, 0
        # Reading the table failed: the offsets call tells the code.
        offsets = c_void_p()
        code = self._call("strov_column_string_offsets", index, ctypes.byref(offsets))
        raise self._failure(code if code != OK else ERROR_CORRUPT, "the string table of column %r" % name)

    def string_bytes(self, index, name, has_table):
        """A copy of the table's block of NUL-terminated strings (b"" for no
        strings or no table)."""
        block, size = self._block(index, name, has_table)
        return ctypes.string_at(block, size) if size else b""

    def string_count(self, index, name, has_table):
        """The number of strings in the table (0 without one)."""
        count = int(self._call("strov_column_string_count", index))
        if count == 0 and has_table:
            # No strings, or reading the table failed: the offsets call
            # (nothing to work out for no strings) tells which.
            offsets = c_void_p()
            code = self._call("strov_column_string_offsets", index, ctypes.byref(offsets))
            if code != OK:
                raise self._failure(code, "the string table of column %r" % name)
        return count

    def string_table(self, index, name, has_table):
        """(block, bounds): the table's block of NUL-terminated strings as a
        view of bytes and its string count + 1 offsets (string k from
        bounds[k] to bounds[k + 1], its NUL included), both valid until
        strov_close. For a column whose table holds strings."""
        block, size = self._block(index, name, has_table)
        offsets = c_void_p()
        code = self._call("strov_column_string_offsets", index, ctypes.byref(offsets))
        if code != OK:
            raise self._failure(code, "the string table of column %r" % name)
        count = int(self._call("strov_column_string_count", index))
        return _view(block, size, c_uint8), _view(offsets.value, count + 1, c_int64)

    # ---- labels

    def label_rows(self, first, count):
        """(raw, ends, nulls) of the count labels from row first on: raw the
        bytes of the labels, each followed by a NUL, which start at offset
        ends[0] of the library's block; ends the count + 1 offsets, label i
        ending just before ends[i + 1] - 1; nulls a byte per row, nonzero
        for a NULL label. ends and nulls are views valid until the next
        call; both None for no rows."""
        bytes_, offsets, nulls = c_void_p(), c_void_p(), c_void_p()
        code = self._call("strov_label_rows", first, count, ctypes.byref(bytes_), ctypes.byref(offsets),
                          ctypes.byref(nulls))
        if code != OK:
            raise self._failure(code, "the row labels")
        if count == 0:
            return b"", None, None
        ends = _view(offsets, count + 1, c_int64)
        start = int(ends[0])
        raw = ctypes.string_at(bytes_.value + start, int(ends[count]) - start)
        return raw, ends, _view(nulls, count, c_uint8)


class _Held:
    def __init__(self, file):
        self.file = file

    def __enter__(self):
        return self.file

    def __exit__(self, *exc):
        self.file.lock.release()
