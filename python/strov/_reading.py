"""strov.read over the reader library libstrovread through ctypes.

The file is read whole and closed before read returns: columns are decoded
by the library straight into numpy arrays, so no Python code runs per row.
"""

import ctypes
import operator
import os
import threading
from ctypes import POINTER, Structure, c_char, c_char_p, c_int, c_int64, c_size_t, c_void_p

import numpy as np
import pandas as pd

from . import _library
from ._columns import MISSING_INT
from ._errors import Error

LIBRARY_FILE = "libstrovread.so"

# The reader's kind numbers, in the order of its header.
KINDS = {1: "bool", 2: "int32", 3: "float32", 4: "double", 5: "string", 6: "str4"}
_DTYPES = {"bool": np.bool_, "int32": np.int32, "float32": np.float32, "double": np.float64,
           "string": np.int32, "str4": np.uint8}

STROV_OK = 0
# SQLite storage classes of metadata fields.
_INTEGER, _FLOAT, _TEXT, _BLOB, _NULL = 1, 2, 3, 4, 5


class _StrovError(Structure):
    _fields_ = [("code", c_int), ("message", c_char * 512)]


_P = c_void_p
_SIGNATURES = {
    "strov_open": (_P, [c_char_p, POINTER(_StrovError)]),
    "strov_close": (None, [_P]),
    "strov_last_error": (c_char_p, [_P]),
    "strov_version": (c_int, [_P]),
    "strov_minor_version": (c_int, [_P]),
    "strov_row_count": (c_int64, [_P]),
    "strov_column_count": (c_int64, [_P]),
    "strov_dataset_name": (_P, [_P]),
    "strov_column_name": (_P, [_P, c_int64, POINTER(c_size_t)]),
    "strov_column_kind": (c_int, [_P, c_int64]),
    "strov_column_format": (c_int, [_P, c_int64, POINTER(c_int64)]),
    "strov_column_strings": (c_int, [_P, c_int64, POINTER(c_void_p), POINTER(c_size_t)]),
    "strov_column_decoded_size": (c_size_t, [_P, c_int64]),
    "strov_read_column": (c_int, [_P, c_int64, _P, c_size_t]),
    "strov_has_labels": (c_int, [_P]),
    "strov_load_labels": (c_int, [_P]),
    "strov_labels": (c_int, [_P, POINTER(c_void_p), POINTER(c_void_p), POINTER(c_void_p)]),
    "strov_label_header": (_P, [_P]),
    "strov_meta_count": (c_int64, [_P]),
    "strov_meta_field_count": (c_int, [_P]),
    "strov_meta_field_name": (c_char_p, [_P, c_int]),
    "strov_meta_field": (c_int, [_P, c_int64, c_int, POINTER(c_void_p), POINTER(c_size_t)]),
}

_functions = None
_lock = threading.Lock()


def _f():
    global _functions
    with _lock:
        if _functions is None:
            library = _library.load(LIBRARY_FILE)
            table = {}
            for name, (restype, argtypes) in _SIGNATURES.items():
                function = getattr(library, name)
                function.restype = restype
                function.argtypes = argtypes
                table[name] = function
            _functions = table
        return _functions


def _text(raw):
    # Texts are the writer's bytes; undecodable ones survive a round trip.
    return raw.decode("utf-8", "surrogateescape")


def _sized(pointer, length):
    return ctypes.string_at(pointer, length.value) if pointer else None


class Column:
    """One column: its name, kind, format, decoded values and string table."""

    def __init__(self, name, kind, format, values, strings, has_table=True):
        self.name = name
        self.kind = kind
        self.format = format
        self.values = values
        self.strings = strings
        self._has_table = has_table

    def __repr__(self):
        return "<strov column %r %s, %d rows>" % (self.name, self.kind, len(self.values))


class Dataset:
    """A dataset file's contents, as strov.read returns them."""

    def __init__(self):
        self.version = None
        self.minor_version = None
        self.rows = 0
        self.name = ""
        self.column_names = []
        self.labels = None
        self.label_header = None
        self.metadata = []
        self._has_labels = False
        self._columns = []

    def __getitem__(self, name):
        for column in self._columns:
            if column.name == name:
                return column
        raise KeyError(name)

    def __contains__(self, name):
        return name in self.column_names

    def __repr__(self):
        return "<strov dataset %r, version %d, %d rows, %d columns>" % (
            self.name, self.version, self.rows, len(self.column_names))

    def to_pandas(self):
        """A DataFrame: the labels as index (named by the label header), the
        columns in id order, missing codes as <NA> or NaN."""
        if self.labels is None:
            index = pd.RangeIndex(self.rows)
        else:
            index = pd.Index(self.labels, dtype=object, name=self.label_header)
        frame = pd.DataFrame({i: _pandas_values(c) for i, c in enumerate(self._columns)}, index=index)
        frame.columns = pd.Index(self.column_names, dtype=object)
        return frame


def _pandas_values(column):
    # DataFrame copies what a dict gives it, so nothing here copies the
    # decoded values, and a replacement is made only where a code is missing.
    values = column.values
    if column.kind == "bool":
        return values
    if column.kind == "int32":
        return pd.arrays.IntegerArray(values, values == MISSING_INT)
    if column.kind == "float32":
        missing = values.view(np.uint32) == np.uint32(0xFF7FFFFF)
        return np.where(missing, np.float32(np.nan), values) if missing.any() else values
    if column.kind == "double":
        missing = values == -np.inf
        return np.where(missing, np.nan, values) if missing.any() else values
    if column.kind == "str4" and not column._has_table:
        # A Str4 column without a string table (format 3 of version 3): its
        # codes are all there is, and they are given as strov export shows
        # them.
        return values
    # string and str4: codes outside the table (the missing code among them)
    # become NaN; a table that repeats a text maps onto its first occurrence.
    table = column.strings
    n = len(table)
    # Seen unsigned, a negative code is past the table too.
    inside = (values if column.kind == "str4" else values.view(np.uint32)) < n
    # Texts in order of first occurrence; a table of millions of repeated
    # texts keeps only the few distinct ones.
    distinct = dict.fromkeys(table)
    if len(distinct) == n:
        categories = pd.Index(table, dtype=object)
        codes = np.where(inside, values, np.int32(-1)).astype(np.int32)
    else:
        categories = pd.Index(list(distinct), dtype=object)
        codes = np.full(len(values), -1, dtype=np.int32)
        # Only the codes the rows use are looked up, each once.
        used, inverse = np.unique(values[inside].astype(np.int64), return_inverse=True)
        if len(used):
            texts = operator.itemgetter(*used.tolist())(table)
            texts = [texts] if len(used) == 1 else list(texts)
            codes[inside] = categories.get_indexer(texts).astype(np.int32)[inverse.reshape(-1)]
    return pd.Categorical.from_codes(codes, categories=categories)


class _File:
    """An open reader handle, closed on every path."""

    def __init__(self, path):
        self.f = _f()
        error = _StrovError()
        self.handle = self.f["strov_open"](os.fsencode(path), ctypes.byref(error))
        if not self.handle:
            raise Error(_text(error.message) or "%s: cannot be read" % os.fsdecode(path))
        self.path = os.fsdecode(path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.f["strov_close"](self.handle)
        self.handle = None

    def call(self, name, *args):
        return self.f[name](self.handle, *args)

    def fail(self, what):
        message = self.f["strov_last_error"](self.handle)
        return Error("%s: %s" % (self.path, _text(message) if message else what + ": cannot be read"))


def _meta_value(storage, raw):
    if storage == _NULL or raw is None:
        return None
    if storage == _INTEGER:
        return int(raw)
    if storage == _FLOAT:
        return float(raw)
    if storage == _BLOB:
        return raw
    return _text(raw)


def _string_table(file, i):
    """The column's strings from one call: the block of them, each followed
    by a NUL. No string holds a NUL, so one decode and one split give them
    all, each decoded as it would be alone (a NUL is never part of a UTF-8
    sequence). Returns (strings, whether the column has a table)."""
    block, size = c_void_p(), c_size_t()
    if not file.call("strov_column_strings", i, ctypes.byref(block), ctypes.byref(size)):
        return [], False
    if not size.value:
        return [], True
    strings = _text(ctypes.string_at(block, size.value)).split("\0")
    strings.pop()  # after the last NUL
    return strings, True


def _read_columns(file, dataset):
    length = c_size_t()
    format_value = c_int64()
    for i in range(file.call("strov_column_count")):
        name = _sized(file.call("strov_column_name", i, ctypes.byref(length)), length)
        kind = KINDS.get(file.call("strov_column_kind", i))
        if name is None or kind is None:
            raise file.fail("column %d" % i)
        name = _text(name)
        has_format = file.call("strov_column_format", i, ctypes.byref(format_value))
        strings, has_table = _string_table(file, i)
        size = file.call("strov_column_decoded_size", i)
        values = np.empty(size // np.dtype(_DTYPES[kind]).itemsize, dtype=_DTYPES[kind])
        if values.nbytes != size or len(values) != dataset.rows:
            raise Error("%s: column %r decodes to %d bytes for %d rows"
                        % (file.path, name, size, dataset.rows))
        if file.call("strov_read_column", i, values.ctypes.data, size) != STROV_OK:
            raise file.fail("column %r" % name)
        column = Column(name, kind, format_value.value if has_format else None, values, strings, has_table)
        dataset._columns.append(column)
        dataset.column_names.append(name)


def _read_labels(file, dataset):
    header = file.call("strov_label_header")
    dataset.label_header = _text(ctypes.string_at(header)) if header else None
    if not file.call("strov_has_labels"):
        return
    # One call hands out every label: their bytes each followed by a NUL,
    # N + 1 offsets and a NULL flag per row.
    bytes_, offsets, nulls = c_void_p(), c_void_p(), c_void_p()
    if file.call("strov_labels", ctypes.byref(bytes_), ctypes.byref(offsets), ctypes.byref(nulls)) != STROV_OK:
        raise file.fail("the row labels")
    n = dataset.rows
    if n == 0:
        dataset.labels = []
        return
    ends = np.ctypeslib.as_array(ctypes.cast(offsets, POINTER(c_int64)), (n + 1,))
    raw = ctypes.string_at(bytes_, int(ends[n]))
    # One decode and one split for all labels; a NUL is never part of a
    # UTF-8 sequence, so this decodes each label as it would alone. Only a
    # label holding a NUL byte needs the offsets.
    labels = _text(raw).split("\0")
    labels.pop()
    if len(labels) != n:
        bounds = ends.tolist()
        labels = [_text(raw[bounds[i]:bounds[i + 1] - 1]) for i in range(n)]
    for row in np.flatnonzero(np.ctypeslib.as_array(ctypes.cast(nulls, POINTER(ctypes.c_uint8)), (n,))).tolist():
        labels[row] = None
    dataset.labels = labels


def _read_metadata(file, dataset):
    fields = file.call("strov_meta_field_count")
    pointer = c_void_p()
    length = c_size_t()
    for entry in range(file.call("strov_meta_count")):
        row = []
        for field in range(fields):
            storage = file.call("strov_meta_field", entry, field, ctypes.byref(pointer), ctypes.byref(length))
            raw = ctypes.string_at(pointer.value, length.value) if pointer.value else b""
            row.append(_meta_value(storage, raw))
        dataset.metadata.append(tuple(row))


def open_dataset(path, decode=True):
    """The Dataset of the file at path; decode False skips the column values
    (the names are still read)."""
    dataset = Dataset()
    with _File(path) as file:
        dataset.version = file.call("strov_version")
        minor = file.call("strov_minor_version")
        dataset.minor_version = None if minor < 0 else minor
        dataset.rows = file.call("strov_row_count")
        name = file.call("strov_dataset_name")
        dataset.name = _text(ctypes.string_at(name)) if name else ""
        dataset._has_labels = bool(file.call("strov_has_labels"))
        if decode:
            _read_columns(file, dataset)
            _read_labels(file, dataset)
            _read_metadata(file, dataset)
        else:
            length = c_size_t()
            for i in range(file.call("strov_column_count")):
                raw = _sized(file.call("strov_column_name", i, ctypes.byref(length)), length)
                if raw is None:
                    raise file.fail("column %d" % i)
                dataset.column_names.append(_text(raw))
    return dataset


def read(path):
    return open_dataset(path)
