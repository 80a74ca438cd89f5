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

import numpy as np
import pandas as pd

ENTRY = "pandas"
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
    """The description of one column's array (as _columns._as_column gives
    it); None when its dtype is one this description does not restore."""
    dtype = array.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        return {"dtype": "category", "ordered": bool(dtype.ordered)}
    if isinstance(dtype, pd.StringDtype):
        if from_list:
            return {"dtype": "object"}
        return {"dtype": "string[%s]" % dtype.storage}
    if isinstance(dtype, pd.api.extensions.ExtensionDtype):
        name = dtype.name
        if from_list:
            if name == "Int64" and not pd.isna(array).any():
                return {"dtype": "int64"}
            name = _LIST_DTYPES.get(name, name)
        if name in ("boolean", "bool", "float64") or name in _NULLABLE:
            return {"dtype": name}
        return None
    if dtype.kind in "biuf":
        return {"dtype": dtype.name}
    if dtype.kind in "OU":
        return {"dtype": "object"}
    return None


_NULLABLE = {"Int8", "Int16", "Int32", "Int64", "UInt8", "UInt16", "UInt32", "UInt64", "Float32", "Float64"}


def index(index, labels, header, rows):
    """The description of the frame's index; labels are the labels given to
    write (they win over the index), header the label header."""
    if labels is not None:
        return {"kind": "labels", "dtype": "object", "name": header}
    if index is None:
        return {"kind": "range", "start": 0, "stop": rows, "step": 1, "name": None}
    if isinstance(index, pd.RangeIndex):
        return {"kind": "range", "start": int(index.start), "stop": int(index.stop), "step": int(index.step),
                "name": _json_name(index.name)}
    dtype = None
    if isinstance(index.dtype, pd.StringDtype):
        dtype = "string[%s]" % index.dtype.storage
    elif index.dtype == object and pd.api.types.infer_dtype(index, skipna=False) == "string":
        dtype = "object"
    elif isinstance(index.dtype, np.dtype) and index.dtype.name in _INDEX_DTYPES and not isinstance(
            index, pd.MultiIndex):
        dtype = index.dtype.name
    return {"kind": "labels", "dtype": dtype, "name": _json_name(index.name)}


def text(frame_columns, index_description, described):
    """The entry's value: described holds (name, column description)."""
    value = {"format": FORMAT, "index": index_description,
             "columns_name": _json_name(getattr(frame_columns, "name", None)),
             "columns": [dict(d, name=name) for name, d in described if d is not None]}
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def with_columns(value, described):
    """The entry's value with more columns described, for append; None when
    value is no description this package reads."""
    parsed = parse(value)
    if parsed is None:
        return None
    raw = json.loads(value)
    raw["columns"] = [c for c in raw.get("columns", []) if isinstance(c, dict)] + [
        dict(d, name=name) for name, d in described if d is not None]
    return json.dumps(raw, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


class Description:
    """A parsed entry: index (a dict or None), columns_name, and the
    description of each column by name."""

    def __init__(self, index, columns_name, columns):
        self.index = index
        self.columns_name = columns_name
        self.columns = columns


def parse(value):
    """The Description in an entry's value; None when the value is not one
    (another writer's entry of that name, a damaged one)."""
    if not isinstance(value, str):
        return None
    try:
        raw = json.loads(value)
    except ValueError:
        return None
    if not isinstance(raw, dict) or raw.get("format") != FORMAT:
        return None
    index = raw.get("index") if isinstance(raw.get("index"), dict) else None
    columns = {}
    for entry in raw.get("columns", []) if isinstance(raw.get("columns"), list) else []:
        if isinstance(entry, dict) and isinstance(entry.get("name"), str) and isinstance(entry.get("dtype"), str):
            columns.setdefault(entry["name"], entry)
    return Description(index, raw.get("columns_name"), columns)


# ---- reading ------------------------------------------------------------


def index_of(description, rows_in_file, selection, read_labels, header):
    """The index for the rows selection (a range over the file's rows), or
    None when the description does not give one (the caller then makes the
    index as without it). read_labels() gives the selected rows' labels."""
    d = description.index if description is not None else None
    if d is None:
        return None
    if d.get("kind") == "range":
        try:
            whole = pd.RangeIndex(int(d["start"]), int(d["stop"]), int(d["step"]), name=d.get("name"))
        except (KeyError, TypeError, ValueError):
            return None
        if len(whole) != rows_in_file:
            return None
        return whole[slice(selection.start, selection.stop if selection.stop >= 0 else None, selection.step)]
    if d.get("kind") != "labels":
        return None
    labels = read_labels()
    if labels is None:
        return None
    name = d["name"] if "name" in d else header
    dtype = d.get("dtype")
    if dtype in _INDEX_DTYPES:
        try:
            return pd.Index(np.array(labels, dtype=object).astype(dtype), name=name)
        except (TypeError, ValueError, OverflowError):
            return pd.Index(labels, dtype=object, name=name)
    if isinstance(dtype, str) and dtype.startswith("string["):
        try:
            return pd.Index(pd.array(labels, dtype=dtype), name=name)
        except (TypeError, ValueError, ImportError):
            pass
    return pd.Index(labels, dtype=object, name=name)


def _integers(values, missing, dtype):
    if dtype in _NULLABLE and dtype.startswith(("Int", "UInt")):
        return pd.arrays.IntegerArray(values, missing).astype(dtype)
    # A numpy integer column has no missing values; one that has (another
    # writer appended it under the same name) reads as without the entry.
    if dtype in _INDEX_DTYPES and dtype[0] in "iu" and not missing.any():
        return values.astype(dtype, copy=False)
    return None


def _floats(values, missing, dtype):
    if dtype in ("float32", "float64"):
        return values.astype(dtype, copy=False)
    if dtype in ("Float32", "Float64"):
        return pd.arrays.FloatingArray(values.astype(dtype.lower(), copy=False), missing)
    return None


def numbers(kind, values, missing, entry):
    """The array of a numeric column as described (values with NaN already
    where missing, for the float kinds), or None."""
    dtype = entry.get("dtype") if entry else None
    if dtype is None:
        return None
    if kind == "bool":
        if dtype == "bool":
            return values
        if dtype == "boolean":
            return pd.arrays.BooleanArray(values, np.zeros(len(values), dtype=bool))
        return None
    if kind == "int32":
        return _integers(values, missing, dtype)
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
