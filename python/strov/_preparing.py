"""Turning a DataFrame or a dict of arrays into the arrays the writer
libraries take, all vectorised: the kind comes from the dtype and missing
values become the missing-value codes."""

import os
from collections import namedtuple

import numpy as np
from ._pandas import pd

from . import _description
from ._errors import TypeError, ValueError
from ._missing import MISSING_DOUBLE, MISSING_FLOAT, MISSING_FLOAT_BITS, MISSING_INT

# name: UTF-8 bytes; values: the contiguous array the library reads;
# strings: the string table, TextPointers (or a list of UTF-8 bytes);
# format: stored unchanged; pandas: the column's entry of the pandas
# description (_description), None when there is none.
Prepared = namedtuple("Prepared", "name kind values strings format pandas", defaults=(None,))


def encode(text, what):
    """UTF-8 bytes of text, which must hold no NUL (C texts end there)."""
    if not isinstance(text, str):
        raise TypeError("%s must be a str, not %s" % (what, type(text).__name__))
    try:
        raw = text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as e:
        raise ValueError("%s %r is not valid text: %s" % (what, text, e)) from None
    if b"\0" in raw:
        raise ValueError("%s %r holds a NUL character" % (what, text))
    return raw


def _as_column(values):
    """A Series, numpy array or extension array for one column's values;
    lists get pandas' inference, which keeps integers with None integers."""
    if isinstance(values, (pd.Series, pd.Index)):
        if isinstance(values.dtype, pd.api.extensions.ExtensionDtype):
            return values.array
        return values.to_numpy()
    if isinstance(values, (np.ndarray, pd.api.extensions.ExtensionArray)):
        return values
    if isinstance(values, (list, tuple)):
        if len(values) == 0:
            return np.empty(0, dtype=np.float64)
        return pd.array(list(values))
    raise TypeError("column values must be a numpy array, a list or a pandas Series, not %s" % type(values).__name__)


def _missing_mask(values):
    return np.asarray(pd.isna(values), dtype=bool)


def _texts_of(label, what):
    """describe(i, problem) for TextPointers: the message naming text i."""
    return lambda texts, i, problem: "%s: %s %r %s" % (label, what, texts[i], problem)


def _string_codes(label, categorical):
    """int32 codes (the missing code for a missing value) and the string
    table of a Categorical: its categories in their order, used or not."""
    categories = categorical.categories
    if len(categories) and pd.api.types.infer_dtype(categories, skipna=False) != "string":
        raise TypeError("%s: a categorical column needs str categories to be stored, not %s"
                    % (label, pd.api.types.infer_dtype(categories, skipna=False)))
    strings = TextPointers(categories.tolist(), "%s: the categories" % label, _texts_of(label, "the category"))
    codes = np.asarray(categorical.codes)
    return _missing_as_code(codes), strings


def _missing_as_code(codes):
    """int32 codes with -1 (pandas' missing code) as the missing-value code."""
    return np.where(codes < 0, np.int32(MISSING_INT), codes).astype(np.int32)


def _text_codes(label, array):
    """Codes and table of str values: the table holds each distinct text
    once, in the order of first appearance (no sorting: a column of a
    million texts pays only for hashing them)."""
    codes, uniques = pd.factorize(array, sort=False)
    uniques = np.asarray(uniques, dtype=object).tolist()
    strings = TextPointers(uniques, "%s: the strings" % label, _texts_of(label, "the string"))
    return _missing_as_code(codes), strings


def _first_row(flags):
    return int(np.argmax(flags))


def _refuse_missing_code(label, rows, value, kind):
    """Refuses a column in which a value (not a missing one) equals its
    kind's missing-value code: it would read back as missing."""
    if rows.any():
        raise ValueError("%s, row %d: %s is the %s missing-value code, not a value; NaN or None marks a missing value"
                    % (label, _first_row(rows), value, kind))


def prepare_column(name, values, version):
    """The Prepared column of values for a file of version."""
    label = "column %r" % name
    raw_name = encode(name, "a column name")
    array = _as_column(values)
    dtype = array.dtype
    if isinstance(dtype, pd.SparseDtype):
        raise TypeError("%s: sparse columns are not stored; give .sparse.to_dense() instead" % label)
    described = _description.column(array, isinstance(values, (list, tuple)))
    if isinstance(dtype, pd.CategoricalDtype):
        codes, strings = _string_codes(label, pd.Categorical(array))
        return Prepared(raw_name, "string", codes, strings, 0, described)
    if pd.api.types.is_bool_dtype(dtype):
        if _missing_mask(array).any():
            raise ValueError("%s: booleans have no missing-value code; the column has missing values" % label)
        flags = np.ascontiguousarray(np.asarray(array, dtype=np.bool_))
        if version == 1:
            return Prepared(raw_name, "bool", flags.view(np.uint8), [], 0, described)
        return Prepared(raw_name, "bool", np.packbits(flags, bitorder="little"), [], 0, described)
    if pd.api.types.is_integer_dtype(dtype):
        return _integers(raw_name, label, array, dtype, described)
    if pd.api.types.is_float_dtype(dtype):
        return _floats(raw_name, label, array, dtype, version, described)
    if pd.api.types.is_datetime64_any_dtype(dtype) or pd.api.types.is_timedelta64_dtype(dtype):
        return _times(raw_name, label, array, dtype, described)
    if dtype == object or isinstance(dtype, pd.StringDtype) or dtype.kind == "U":
        inferred = pd.api.types.infer_dtype(array, skipna=True)
        if inferred not in ("string", "empty"):
            raise TypeError("%s: an object column is stored only when it holds str values (and missing ones); "
                        "this one holds %s" % (label, inferred))
        codes, strings = _text_codes(label, array)
        return Prepared(raw_name, "string", codes, strings, 0, described)
    raise TypeError("%s: dtype %s cannot be stored in a dataset file" % (label, dtype))


# Integers of this size and below are exact in a double.
EXACT_IN_DOUBLE = 2 ** 53
# The integer dtypes stored as int32 whatever their values; the wider ones
# go to a double column when a value does not fit an int32.
_NARROW = {"int8", "int16", "int32", "uint8", "uint16"}


def _integers(raw_name, label, array, dtype, described):
    mask = _missing_mask(array)
    numpy_dtype = np.dtype(getattr(dtype, "numpy_dtype", dtype))
    if isinstance(array, pd.api.extensions.ExtensionArray):
        data = array.to_numpy(dtype=numpy_dtype, na_value=0)
    else:
        data = np.asarray(array)
    present = data[~mask] if mask.any() else data
    low = int(present.min()) if present.size else 0
    high = int(present.max()) if present.size else 0
    if low > MISSING_INT and high <= 2 ** 31 - 1:
        codes = data.astype(np.int32)
        codes[mask] = MISSING_INT
        return Prepared(raw_name, "int32", np.ascontiguousarray(codes), [], 0, described)
    if numpy_dtype.name in _NARROW:
        row = _first_row((data == MISSING_INT) & ~mask)
        raise ValueError("%s, row %d: %d is the int32 missing-value code, not a value; None marks a missing value"
                         % (label, row, int(data[row])))
    # Wider integers: a double column holds every one up to 2^53 exactly.
    if low < -EXACT_IN_DOUBLE or high > EXACT_IN_DOUBLE:
        if numpy_dtype.kind == "u":
            outside = data > EXACT_IN_DOUBLE
        else:
            outside = (data > EXACT_IN_DOUBLE) | (data < -EXACT_IN_DOUBLE)
        row = _first_row(outside & ~mask)
        raise ValueError("%s, row %d: %d is larger than 2^53 in size, so a double column would not hold it exactly "
                         "(integers beyond int32 are stored as doubles)" % (label, row, int(data[row])))
    values = np.where(mask, MISSING_DOUBLE, data.astype(np.float64))
    return Prepared(raw_name, "double", np.ascontiguousarray(values, dtype=np.float64), [], 0, described)


def _floats(raw_name, label, array, dtype, version, described):
    numpy_dtype = np.dtype(getattr(dtype, "numpy_dtype", dtype))
    if numpy_dtype not in (np.dtype(np.float16), np.dtype(np.float32), np.dtype(np.float64)):
        raise TypeError("%s: %s cannot be stored; convert it to float32 or float64" % (label, numpy_dtype))
    mask = _missing_mask(array)
    if isinstance(array, pd.api.extensions.ExtensionArray):
        data = array.to_numpy(dtype=numpy_dtype, na_value=np.nan)
    else:
        data = np.asarray(array)
    # Version 1 has no float columns: float32 is stored as double there.
    if numpy_dtype == np.float64 or version == 1:
        data = data.astype(np.float64, copy=False)  # np.where below makes the one copy
        _refuse_missing_code(label, (data == MISSING_DOUBLE) & ~mask, "-inf", "double")
        data = np.where(mask, MISSING_DOUBLE, data)
        return Prepared(raw_name, "double", np.ascontiguousarray(data, dtype=np.float64), [], 0, described)
    data = data.astype(np.float32, copy=False)  # float16 too: every float16 is a float32
    _refuse_missing_code(label, (data.view(np.uint32) == MISSING_FLOAT_BITS) & ~mask,
                         "%r (bits 0x%08X)" % (float(MISSING_FLOAT), MISSING_FLOAT_BITS), "float32")
    data = np.where(mask, MISSING_FLOAT, data).astype(np.float32, copy=False)
    return Prepared(raw_name, "float32", np.ascontiguousarray(data), [], 0, described)


def _times(raw_name, label, array, dtype, described):
    """datetime64 (with or without a time zone) and timedelta64 as doubles:
    seconds since the epoch (or seconds), NaT as the missing code; only
    values a double gives back exactly at microseconds are stored."""
    if isinstance(dtype, pd.DatetimeTZDtype):
        data = np.asarray(pd.DatetimeIndex(array).tz_convert("UTC").tz_localize(None).to_numpy())
    else:
        data = np.asarray(array)
    unit = "datetime64[us]" if data.dtype.kind == "M" else "timedelta64[us]"
    mask = np.isnat(data)
    micros = data.astype(unit)
    # Finer than a microsecond, or beyond what microseconds hold: the values
    # do not come back.
    lost = (micros.astype(data.dtype) != data) & ~mask
    if lost.any():
        row = _first_row(lost)
        raise ValueError("%s, row %d: %s is finer than a microsecond; only whole microseconds are stored"
                         % (label, row, data[row]))
    counts = micros.view(np.int64)
    seconds = counts / 1e6
    back = np.round(seconds * 1e6)
    # Compared as integers: a float comparison would round the counts too.
    far = ((np.abs(back) >= 2.0 ** 62) | (np.where(np.abs(back) < 2.0 ** 62, back, 0).astype(np.int64) != counts)) & ~mask
    if far.any():
        row = _first_row(far)
        raise ValueError("%s, row %d: %s lies too far from %s for a double to hold its microseconds"
                         % (label, row, data[row], "the epoch" if data.dtype.kind == "M" else "zero"))
    values = np.where(mask, MISSING_DOUBLE, seconds)
    return Prepared(raw_name, "double", np.ascontiguousarray(values, dtype=np.float64), [], 0, described)


def _columns_of(data):
    """(names, values) of a DataFrame or a dict, and the DataFrame's index."""
    if isinstance(data, pd.DataFrame):
        return list(data.columns), [data.iloc[:, i] for i in range(data.shape[1])], data.index
    if isinstance(data, dict):
        return list(data.keys()), list(data.values()), None
    raise TypeError("data must be a pandas DataFrame or a dict of name to array, not %s" % type(data).__name__)


def prepare(data, version):
    """(row count, [Prepared], index or None) for data; every column must
    have the same length and a unique str name."""
    names, values, index = _columns_of(data)
    seen = set()
    for name in names:
        if not isinstance(name, str):
            raise TypeError("column names must be str; %r is %s" % (name, type(name).__name__))
        if name in seen:
            raise ValueError("column %r appears twice" % name)
        seen.add(name)
    columns = [prepare_column(name, v, version) for name, v in zip(names, values)]
    lengths = {len(v) for v in values}
    if index is not None:
        lengths.add(len(index))
    if len(lengths) > 1:
        raise ValueError("columns of different lengths: %s" % ", ".join(
            "%r has %d" % (n, len(v)) for n, v in zip(names, values)))
    rows = lengths.pop() if lengths else 0
    return rows, columns, index


def label_texts(labels, index, rows):
    """The rows' label texts: labels as given, else the index as text unless
    it is a RangeIndex, else the row numbers 1 to rows."""
    if labels is None and index is not None and not isinstance(index, pd.RangeIndex):
        labels = index
    if labels is None:
        return np.arange(1, rows + 1).astype(str).tolist()
    labels = pd.Index(labels) if not isinstance(labels, pd.Index) else labels
    if len(labels) != rows:
        raise ValueError("%d labels for %d rows" % (len(labels), rows))
    if labels.hasnans:
        raise ValueError("the labels hold missing values; every row needs a label")
    if pd.api.types.infer_dtype(labels, skipna=False) != "string":
        labels = labels.astype(str)
    return labels.tolist()


def default_header(labels, index):
    if labels is None and index is not None and not isinstance(index, pd.RangeIndex) and index.name is not None:
        return str(index.name)
    return "row"


def default_name(path):
    base = os.path.basename(os.fsdecode(path))
    dot = base.rfind(".")
    return base[:dot] if dot > 0 else base


class TextPointers:
    """N texts as one buffer of NUL-terminated UTF-8 texts and the array of
    their addresses (a C char*[]), built without a loop per text.

    what names the texts in a message ("the labels"); describe(texts, i,
    problem), when given, names text i instead."""

    def __init__(self, texts, what, describe=None):
        self.count = len(texts)
        joined = "\0".join(texts) + "\0" if self.count else ""
        if joined.count("\0") != self.count:
            raise ValueError(self._problem(texts, what, describe, _first_with_nul(texts), "holds a NUL character",
                                      "hold a NUL character"))
        try:
            raw = joined.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError as e:
            # No text holds a NUL, so the NULs before the failure count the texts before it.
            i = joined.count("\0", 0, e.start)
            raise ValueError(self._problem(texts, what, describe, i, "is not valid text: %s" % e,
                                      "are not valid text: %s" % e)) from None
        self.buffer = np.frombuffer(raw, dtype=np.uint8)
        starts = np.zeros(self.count, dtype=np.uintp)
        if self.count > 1:
            starts[1:] = np.flatnonzero(self.buffer == 0)[:-1] + 1
        self.pointers = starts + np.uintp(self.buffer.ctypes.data if len(raw) else 0)
        self._keep = raw

    @staticmethod
    def _problem(texts, what, describe, i, problem, problem_of_all):
        return describe(texts, i, problem) if describe else "%s %s" % (what, problem_of_all)

    def __len__(self):
        return self.count

    @property
    def address(self):
        """The address of the pointer array, for a const char *const *."""
        return self.pointers.ctypes.data


def _first_with_nul(texts):
    # Only on the way to a refusal: which text holds the NUL.
    return int(np.argmax(pd.Series(texts, dtype=object).str.contains("\0", regex=False).to_numpy(dtype=bool)))
