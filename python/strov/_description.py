"""The pandas description: what strov.write stores, beside the columns, so
that to_pandas gives back the frame it was given.

The file format has no place for pandas' types (an int32 column may have
been int64 or Int32, a string column object, string or category), so write
stores one dataset metadata entry named "pandas" whose value is JSON:

    {"format": 1,
     "index": {"kind": "range", "start": 0, "stop": 3, "step": 1, "name": null}
            | {"kind": "labels", "dtype": "int64", "name": "sample"},
     "columns_name": null,
     "columns": [{"name": "x", "dtype": "Int32"},
                 {"name": "c", "dtype": "category", "ordered": true}, ...]}

The file's own content stays what it is without the entry: the labels are
still written (the row numbers for a RangeIndex), string tables still hold
the texts. A reader that does not know the entry ignores it; a file without
it reads as before. Anything of the entry that does not fit the file (an
unknown dtype, a range of another length, a column the file lacks) is
ignored, and that part reads as if there were no entry.
"""

import json
import math
import re

import numpy as np
from ._pandas import pd

from . import _errors

ENTRY = "pandas"
_STRINGS = re.compile(r'"(?:[^"\\]|\\.)*"', re.DOTALL)
_OPENING = np.frombuffer(b"[{", dtype=np.uint8)
_CLOSING = np.frombuffer(b"]}", dtype=np.uint8)
FORMAT = 1

# Index dtypes whose labels, written as text, parse back exactly.
_INDEX_DTYPES = {"int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float32", "float64"}

# A list given for a column is stored as pd.array infers it; the frame
# pd.DataFrame would make of it has these dtypes instead.
_LIST_DTYPES = {"boolean": "bool", "string": "object", "Float64": "float64"}


def _json_name(name):
    """A name JSON keeps as it is, else its text."""
    if isinstance(name, float) and not math.isfinite(name):
        return str(name)  # JSON has no NaN or infinity
    return name if name is None or isinstance(name, (str, int, float, bool)) else str(name)


def column(array, from_list):
    """The description of one column's array (as _preparing._as_column gives
    it); None when its dtype is one this description does not restore."""
    dtype = array.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        return {"dtype": "category", "ordered": bool(dtype.ordered)}
    if isinstance(dtype, pd.StringDtype):
        if from_list:
            return {"dtype": "object"}
        return {"dtype": "string[%s]" % dtype.storage}
    if isinstance(dtype, pd.DatetimeTZDtype):
        return {"dtype": "datetime64[ns]", "tz": str(dtype.tz)}
    if isinstance(dtype, pd.api.extensions.ExtensionDtype):
        name = dtype.name
        if from_list:
            if name == "Int64" and not pd.isna(array).any():
                return {"dtype": "int64"}
            name = _LIST_DTYPES.get(name, name)
        if name in ("boolean", "bool", "float64") or name in _NULLABLE:
            return {"dtype": name}
        return None
    if dtype.kind in "biufmM":
        return {"dtype": dtype.name}
    if dtype.kind in "OU":
        return {"dtype": "object"}
    return None


_NULLABLE = {"Int8", "Int16", "Int32", "Int64", "UInt8", "UInt16", "UInt32", "UInt64", "Float32", "Float64"}


def index(index, labels, header, rows):
    """The description of the frame's index; labels are the labels given to
    write (they win over the index), header the label header. An index
    whose labels would not come back is refused (TypeError)."""
    if labels is not None:
        return {"kind": "labels", "dtype": "object", "name": header}
    if index is None:
        return {"kind": "range", "start": 0, "stop": rows, "step": 1, "name": None}
    if isinstance(index, pd.RangeIndex):
        return {"kind": "range", "start": int(index.start), "stop": int(index.stop), "step": int(index.step),
                "name": _json_name(index.name)}
    if isinstance(index, pd.MultiIndex):
        raise _errors.TypeError("a MultiIndex is not stored: the rows have one label each; reset_index() first, or give "
                        "labels=")
    name = _json_name(index.name)
    dtype = index.dtype
    described = {"kind": "labels", "name": name}
    if isinstance(dtype, pd.CategoricalDtype):
        categories = dtype.categories
        if len(categories) and pd.api.types.infer_dtype(categories, skipna=False) != "string":
            raise _errors.TypeError("a categorical index is stored only with str categories, not %s"
                            % pd.api.types.infer_dtype(categories, skipna=False))
        return dict(described, dtype="category", ordered=bool(dtype.ordered), categories=categories.tolist())
    if isinstance(dtype, pd.DatetimeTZDtype):
        return dict(described, dtype="datetime64[ns]", tz=str(dtype.tz))
    if isinstance(dtype, pd.StringDtype):
        return dict(described, dtype="string[%s]" % dtype.storage)
    if str(dtype) in _NULLABLE or str(dtype) == "boolean":
        return dict(described, dtype=str(dtype))  # the labels have no missing values
    if isinstance(dtype, np.dtype):
        if dtype.kind in "mM" or dtype.name in _INDEX_DTYPES or dtype.kind == "b":
            return dict(described, dtype=dtype.name)
        if dtype == object:
            inferred = pd.api.types.infer_dtype(index, skipna=False)
            if inferred in ("string", "empty"):
                return dict(described, dtype="object")
            if inferred in ("integer", "boolean"):
                return dict(described, dtype="object", values=inferred)
            raise _errors.TypeError("an object index is stored only when it holds str, int or bool labels of one kind; "
                            "this one holds %s (give labels= to store texts of your own)" % inferred)
    raise _errors.TypeError("an index of dtype %s is not stored (give labels= to store texts of your own)" % dtype)


def text(frame_columns, index_description, described):
    """The entry's value: described holds (name, column description)."""
    value = {"format": FORMAT, "index": index_description,
             "columns_name": _json_name(getattr(frame_columns, "name", None)),
             "columns": [dict(d, name=name) for name, d in described if d is not None]}
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def with_columns(value, described):
    """The entry's value with more columns described, for append; None when
    value is no description this package reads."""
    raw = _loaded(value)
    if raw is None:
        return None
    raw["columns"] = [c for c in raw.get("columns", []) if isinstance(c, dict)] + [
        dict(d, name=name) for name, d in described if d is not None]
    try:
        return json.dumps(raw, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    except ValueError:  # a number JSON cannot hold (1e400): another writer's entry
        return None


class Description:
    """A parsed entry: index (a dict or None), columns_name, and the
    description of each column by name."""

    def __init__(self, index, columns_name, columns):
        self.index = index
        self.columns_name = columns_name
        self.columns = columns


# The largest entry parsed, and how deeply it may nest: anything larger is
# no description this package wrote (its entry has depth 4).
_LARGEST = 64 * 1024 * 1024
_DEEPEST = 8


def _shallow(text):
    """Whether the JSON text nests at most _DEEPEST deep, counted without
    parsing it (brackets inside strings do not count)."""
    outside = _STRINGS.sub("", text).encode("utf-8", "surrogateescape")
    marks = np.frombuffer(outside, dtype=np.uint8)
    # Compared mark by mark: np.isin sorts, which costs more than the read
    # of a small file.
    opening = (marks == _OPENING[0]) | (marks == _OPENING[1])
    closing = (marks == _CLOSING[0]) | (marks == _CLOSING[1])
    steps = opening.astype(np.int64) - closing.astype(np.int64)
    return not steps.size or int(np.cumsum(steps).max()) <= _DEEPEST


def parse(value):
    """The Description in an entry's value; None when the value is not one
    (another writer's entry of that name, a damaged one, one too large or
    too deep)."""
    raw = _loaded(value)
    if raw is None:
        return None
    index = raw.get("index") if isinstance(raw.get("index"), dict) else None
    if index is not None and not _plain_name(index.get("name")):
        index = None
    columns = {}
    for entry in raw.get("columns", []) if isinstance(raw.get("columns"), list) else []:
        if isinstance(entry, dict) and isinstance(entry.get("name"), str) and isinstance(entry.get("dtype"), str):
            columns.setdefault(entry["name"], entry)
    columns_name = raw.get("columns_name")
    return Description(index, columns_name if _plain_name(columns_name) else None, columns)


def _loaded(value):
    """The JSON object of an entry's value in this package's format, or None."""
    if not isinstance(value, str) or len(value) > _LARGEST or not _shallow(value):
        return None
    try:
        # 1e400 reads as inf and NaN as None: no part they are in fits.
        raw = json.loads(value, parse_constant=_no_constant)
    except (ValueError, RecursionError):
        return None
    if not isinstance(raw, dict) or raw.get("format") != FORMAT:
        return None
    return raw


def _no_constant(name):
    return None  # NaN, Infinity: no JSON numbers


def _plain_name(name):
    return name is None or isinstance(name, (str, int, float, bool))


# ---- reading ------------------------------------------------------------


def range_index(description, rows_in_file):
    """The whole RangeIndex the description gives for the file, or None."""
    d = description.index if description is not None else None
    if d is None or d.get("kind") != "range":
        return None
    try:
        values = [d["start"], d["stop"], d["step"]]
        if not all(isinstance(v, int) and not isinstance(v, bool) and abs(v) < 2 ** 63 for v in values):
            return None
        whole = pd.RangeIndex(*values, name=d.get("name"))
    except (KeyError, TypeError, ValueError):
        return None
    return whole if len(whole) == rows_in_file else None


def index_of(description, rows_in_file, selection, read_labels, header, label_array=lambda: None):
    """The index for the rows selection (a range over the file's rows), or
    None when the description does not give one (the caller then makes the
    index as without it). read_labels() gives the selected rows' labels,
    label_array() their object array when the read made one (else None)."""
    d = description.index if description is not None else None
    if d is None:
        return None
    if d.get("kind") == "range":
        whole = range_index(description, rows_in_file)
        if whole is None:
            return None
        if len(selection) == 0:
            return whole[0:0]
        return whole[slice(selection.start, selection.stop if selection.stop >= 0 else None, selection.step)]
    if d.get("kind") != "labels":
        return None
    labels = read_labels()
    if labels is None:
        return None
    name = d["name"] if "name" in d else header
    restored = _labels_as(labels, d)
    if restored is not None:
        try:
            if isinstance(restored, pd.Index):
                return restored.rename(name)
            return pd.Index(restored, name=name)
        except (TypeError, ValueError):
            pass
    return object_index(labels, name, label_array())


def object_index(labels, name, array=None):
    """An object Index of a list of labels (str or None); array, when
    given, is their object array, which the Index takes as it is."""
    if array is None:
        array = object_array(labels)
    return pd.Index(array, dtype=object, name=name, copy=False)


def object_array(texts):
    """The object array of a list of str (or None)."""
    try:
        # One pass over the list, where np.array and pd.Index look at each
        # item to tell whether it is a sequence of its own.
        return np.fromiter(texts, dtype=object, count=len(texts))
    except (TypeError, ValueError):  # a numpy before 1.23 makes no object array from an iterator
        array = np.empty(len(texts), dtype=object)
        array[:] = texts
        return array


def _same_texts(index, labels):
    return index.astype(str).tolist() == labels


def _labels_as(labels, d):
    """The labels as the description's dtype, when each parses back to
    exactly its text; None otherwise."""
    dtype = d.get("dtype")
    if not isinstance(dtype, str) or dtype == "object" and d.get("values") is None:
        return None
    if None in labels:
        return None
    texts = np.array(labels, dtype=object)
    try:
        if dtype in _NULLABLE or dtype == "boolean":
            numpy_name = "bool" if dtype == "boolean" else dtype.lower()
            plain = _labels_as(labels, dict(d, dtype=numpy_name))
            return None if plain is None else pd.Index(pd.array(np.asarray(plain), dtype=dtype))
        if dtype in _INDEX_DTYPES:
            wide = "int64" if dtype[0] == "i" else "uint64" if dtype[0] == "u" else "float64"
            parsed = texts.astype(wide)
            if dtype[0] in "iu":
                info = np.iinfo(dtype)
                if parsed.size and (parsed.min() < info.min or parsed.max() > info.max):
                    return None
            narrow = parsed.astype(dtype)
            if not _same_texts(pd.Index(narrow), labels):
                return None
            return narrow
        if dtype == "object":
            kind = d.get("values")
            if kind is None:
                return None
            if kind == "integer":
                parsed = pd.Index(texts.astype(np.int64), dtype=object)
            elif kind == "boolean":
                parsed = pd.Index(_booleans(labels), dtype=object)
            else:
                return None
            return parsed if _same_texts(parsed, labels) else None
        if dtype == "bool":
            parsed = pd.Index(_booleans(labels), dtype=bool)
            return parsed if _same_texts(parsed, labels) else None
        if dtype == "category":
            categories = d.get("categories")
            if not isinstance(categories, list) or not all(isinstance(c, str) for c in categories):
                return None
            parsed = pd.CategoricalIndex(labels, categories=categories, ordered=bool(d.get("ordered")))
            return None if (parsed.codes < 0).any() else parsed
        if dtype.startswith("datetime64["):
            tz = d.get("tz")
            if tz is not None:
                parsed = pd.DatetimeIndex(pd.to_datetime(labels, utc=True)).tz_convert(tz)
            else:
                parsed = pd.DatetimeIndex(labels).astype(dtype)
            return parsed if _same_texts(parsed, labels) else None
        if dtype.startswith("timedelta64["):
            parsed = pd.TimedeltaIndex(labels).astype(dtype)
            return parsed if _same_texts(parsed, labels) else None
        if dtype.startswith("string["):
            return pd.array(labels, dtype=dtype)
    except Exception:  # texts that do not parse, a time zone this pandas does not know
        return None
    return None


def _booleans(labels):
    truth = {"True": True, "False": False}
    return [truth[label] for label in labels]


_INTEGER_DTYPES = {"int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"}


def _integers(exact, missing, dtype):
    """exact: int64 values (anything where missing)."""
    nullable = dtype in _NULLABLE and dtype.startswith(("Int", "UInt"))
    numpy_name = dtype.lower() if nullable else dtype
    if numpy_name not in _INTEGER_DTYPES:
        return None
    # A numpy integer column has no missing values; one that has (another
    # writer appended it under the same name) reads as without the entry.
    if not nullable and missing.any():
        return None
    present = exact[~missing] if missing.any() else exact
    info = np.iinfo(numpy_name)
    if present.size and (int(present.min()) < info.min or int(present.max()) > info.max):
        return None
    values = np.where(missing, 0, exact).astype(numpy_name) if missing.any() else exact.astype(numpy_name)
    if nullable:
        return pd.arrays.IntegerArray(values, missing.copy())
    return values


def _exact_floats(values, missing, numpy_name):
    """values as numpy_name when every value is exactly one of it."""
    if values.dtype == np.dtype(numpy_name):
        return values
    if np.dtype(numpy_name).itemsize > values.itemsize:
        return values.astype(numpy_name)  # widening is exact
    narrow = values.astype(numpy_name)
    same = (narrow.astype(values.dtype) == values) | np.isnan(values)
    return narrow if same.all() else None


def _floats(values, missing, dtype):
    numpy_name = dtype.lower() if dtype in ("Float32", "Float64") else dtype
    if numpy_name not in ("float16", "float32", "float64"):
        return None
    with np.errstate(over="ignore", invalid="ignore"):
        narrow = _exact_floats(values, missing, numpy_name)
    if narrow is None:
        return None
    if dtype in ("Float32", "Float64"):
        return pd.arrays.FloatingArray(narrow, missing.copy())
    return narrow


_MICROS_IN_NANOS = 2 ** 63 // 1000


def _times(values, missing, entry):
    """Seconds (NaN where missing) as the datetime64 or timedelta64 dtype
    described, when they are exactly what write stored."""
    dtype = entry["dtype"]
    kind = "datetime64" if dtype.startswith("datetime64[") else "timedelta64"
    try:
        target = np.dtype(dtype)
    except TypeError:
        return None
    if target.kind != ("M" if kind == "datetime64" else "m"):
        return None
    present = np.where(missing, 0.0, values)
    if not np.isfinite(present).all():
        return None
    micros = np.round(present * 1e6)
    if (micros / 1e6 != present).any() or (micros.size and np.abs(micros).max() >= _MICROS_IN_NANOS):
        return None
    counts = micros.astype(np.int64).view("%s[us]" % kind)
    times = counts.astype(target)
    if (times.astype("%s[us]" % kind) != counts).any():
        return None
    times[missing] = np.array("NaT", dtype=target)
    tz = entry.get("tz")
    if kind == "datetime64" and tz is not None:
        if not isinstance(tz, str):
            return None
        try:
            return pd.DatetimeIndex(times).tz_localize("UTC").tz_convert(tz).array
        except Exception:  # a zone this pandas does not know
            return None
    return times


def numbers(kind, values, missing, entry):
    """The array of a numeric column as described (values with NaN already
    where missing, for the float kinds), or None when the description does
    not fit the values exactly."""
    dtype = entry.get("dtype") if entry else None
    if not isinstance(dtype, str):
        return None
    if kind == "bool":
        if dtype == "bool":
            return values
        if dtype == "boolean":
            return pd.arrays.BooleanArray(values, np.zeros(len(values), dtype=bool))
        return None
    if kind == "int32":
        return _integers(values.astype(np.int64), missing, dtype)
    if kind == "double" and (dtype.startswith("datetime64[") or dtype.startswith("timedelta64[")):
        return _times(values, missing, entry)
    if kind == "double" and (dtype in _INTEGER_DTYPES or dtype in _NULLABLE and dtype.startswith(("Int", "UInt"))):
        present = np.where(missing, 0.0, values)
        if not np.isfinite(present).all() or (np.floor(present) != present).any() or (
                present.size and np.abs(present).max() > 2 ** 53):
            return None
        return _integers(present.astype(np.int64), missing, dtype)
    return _floats(values, missing, dtype)


def texts(codes, table, entry):
    """The array of a string column described as object or string: codes
    (int64, -1 where missing) into table (an object array of its texts),
    or None."""
    dtype = entry.get("dtype") if entry else None
    if dtype != "object" and not (isinstance(dtype, str) and dtype.startswith("string[")):
        return None
    values = np.take(table, codes) if len(table) else np.full(len(codes), None, dtype=object)
    values[codes < 0] = None
    if dtype == "object":
        return values
    try:
        return pd.array(values, dtype=dtype)
    except (TypeError, ValueError, ImportError):
        return None


def ordered(entry):
    """Whether a string column described as category is ordered; None when
    it is not described as one."""
    if entry and entry.get("dtype") == "category":
        return bool(entry.get("ordered"))
    return None
