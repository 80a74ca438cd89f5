"""strov.write: what it stores, read back through SQLite byte for byte."""

import math
import os
import re
import struct

import numpy as np
import pandas as pd
import pytest

import strov
from conftest import file_bytes, query

MISSING_INT = struct.pack("<i", -2 ** 31)
MISSING_FLOAT = bytes.fromhex("ffff7fff")
MISSING_DOUBLE = struct.pack("<d", -math.inf)


def ints(*values):
    return struct.pack("<%di" % len(values), *values)


def doubles(*values):
    return struct.pack("<%dd" % len(values), *values)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


NINE_FLAGS = [True, False, True, True, False, False, False, False, True]

# (case, values, {version: (type code, format, data, string_values)})
KINDS = [
    ("bool", np.array(NINE_FLAGS),
     {3: (1, 0, b"\x0d\x01", None), 2: (1, 0, b"\x0d\x01", None),
      1: (0, None, bytes([1, 0, 1, 1, 0, 0, 0, 0, 1]), None)}),
    ("nullable boolean without missing values", pd.array(NINE_FLAGS, dtype="boolean"),
     {3: (1, 0, b"\x0d\x01", None), 1: (0, None, bytes([1, 0, 1, 1, 0, 0, 0, 0, 1]), None)}),
    ("int64 within int32", np.array([0, -1, 2 ** 31 - 1, -(2 ** 31) + 1], dtype=np.int64),
     {v: (2, 0 if v > 1 else None, ints(0, -1, 2 ** 31 - 1, -(2 ** 31) + 1), None) for v in (3, 2, 1)}),
    ("uint8", np.array([0, 255], dtype=np.uint8), {3: (2, 0, ints(0, 255), None)}),
    ("nullable Int64 with missing", pd.array([7, None, -5], dtype="Int64"),
     {v: (2, 0 if v > 1 else None, ints(7) + MISSING_INT + ints(-5), None) for v in (3, 2, 1)}),
    ("list of ints with None", [7, None, -5],
     {3: (2, 0, ints(7) + MISSING_INT + ints(-5), None)}),
    ("float32 with NaN", np.array([1.5, np.nan, -2.0], dtype=np.float32),
     {3: (4, 0, floats(1.5) + MISSING_FLOAT + floats(-2.0), None),
      2: (4, 0, floats(1.5) + MISSING_FLOAT + floats(-2.0), None),
      1: (3, None, doubles(1.5) + MISSING_DOUBLE + doubles(-2.0), None)}),
    ("float64 with NaN and infinity", np.array([0.1, np.nan, math.inf]),
     {v: (3, 0 if v > 1 else None, doubles(0.1) + MISSING_DOUBLE + doubles(math.inf), None) for v in (3, 2, 1)}),
    ("nullable Float64 with missing", pd.array([0.25, None], dtype="Float64"),
     {3: (3, 0, doubles(0.25) + MISSING_DOUBLE, None)}),
    ("list of floats with None", [0.25, None],
     {3: (3, 0, doubles(0.25) + MISSING_DOUBLE, None)}),
    ("object strings, in order of first appearance, None missing", np.array(["b", None, "a", "b"], dtype=object),
     {v: (5 if v > 1 else 4, 0, ints(0) + MISSING_INT + ints(1, 0), b"b\0a\0") for v in (3, 2, 1)}),
    ("list of str", ["b", "", "b"], {3: (5, 0, ints(0, 1, 0), b"b\0\0")}),
    ("categorical keeps its category order", pd.Categorical(["y", "z", None], categories=["z", "y", "unused"]),
     {v: (5 if v > 1 else 4, 0, ints(1, 0) + MISSING_INT, b"z\0y\0unused\0") for v in (3, 2, 1)}),
    ("non-ASCII strings", ["Zürich", "日本", "😀", "Zürich"],
     {v: (5 if v > 1 else 4, 0, ints(0, 1, 2, 0), "Zürich\0日本\0😀\0".encode()) for v in (3, 2)}),
    ("only missing strings", np.array([None, None], dtype=object),
     {3: (5, 0, MISSING_INT * 2, b"")}),
]


@pytest.mark.parametrize("case, values, expected", KINDS, ids=[k[0] for k in KINDS])
def test_each_kind_is_stored_as_the_library_stores_it(tmp_path, case, values, expected):
    for version, (code, fmt, data, strings) in expected.items():
        path = str(tmp_path / ("v%d.strov" % version))
        strov.write(path, {"c": values}, version=version)
        format_column = "string_format" if version == 1 else "format"
        rows = query(path, "SELECT id, name, type, %s, string_values, data FROM col_data" % format_column)
        assert len(rows) == 1, version
        _, name, type_code, stored_format, stored_strings, stored_data = rows[0]
        assert (name, type_code, stored_data) == ("c", code, data), version
        if code in ((4, 5) if version == 1 else (5, 21)):
            assert stored_format == fmt
            assert bytes(stored_strings) == strings
        else:
            assert stored_format == fmt and stored_strings is None


LABEL_CASES = [
    ("dict: row numbers", {"x": [1, 2, 3]}, {}, ["1", "2", "3"], "row"),
    ("RangeIndex: row numbers", pd.DataFrame({"x": [1, 2, 3]}, index=pd.RangeIndex(5, 8)), {},
     ["1", "2", "3"], "row"),
    ("named text index", pd.DataFrame({"x": [1, 2]}, index=pd.Index(["ä", "b"], name="sample")), {},
     ["ä", "b"], "sample"),
    ("unnamed integer index as text", pd.DataFrame({"x": [1, 2]}, index=[10, 20]), {}, ["10", "20"], "row"),
    ("explicit labels and header", {"x": [1, 2]}, {"labels": ["p", "q"], "label_header": "Wer?"},
     ["p", "q"], "Wer?"),
    ("explicit labels win over the index", pd.DataFrame({"x": [1]}, index=pd.Index(["i"], name="n")),
     {"labels": ["l"]}, ["l"], "row"),
    ("no columns, labels only", {}, {"labels": ["only"]}, ["only"], "row"),
    ("no rows", {"x": np.array([], dtype=np.int32)}, {}, [], "row"),
]


@pytest.mark.parametrize("case, data, kwargs, labels, header", LABEL_CASES, ids=[c[0] for c in LABEL_CASES])
@pytest.mark.parametrize("version", [3, 2, 1])
def test_labels_and_header(path, case, data, kwargs, labels, header, version):
    strov.write(path, data, version=version, **kwargs)
    assert [r[0] for r in query(path, "SELECT label FROM row_data ORDER BY id")] == labels
    header_entry = {3: "SELECT value FROM meta_data WHERE name = 'row_label_header'",
                    2: "SELECT value FROM meta_data WHERE name = 'Row Label Header'",
                    1: "SELECT value FROM meta_data WHERE name = 'Row Label Header'"}[version]
    assert query(path, header_entry) == [(header,)]
    if version == 3:
        width = str(max((len(s.encode()) for s in labels), default=0))
        assert query(path, "SELECT value, aux FROM meta_data WHERE name = 'row_label_max_char_width'") == \
            [(width, width.encode())]


@pytest.mark.parametrize("version, entries", [
    (3, [("STROV", "name", "Messung Ø", None), ("STROV", "provider", "Wendrake", None),
         ("STROV", "version", "3", None), ("STROV", "minor_version", "2", None)]),
    (2, [(1, "name", "Messung Ø"), (1, "provider", "Wendrake"), (1, "version", "2")]),
    (1, [("name", "Messung Ø", None), ("provider", "Wendrake", None), ("version", "1.0", None)]),
])
def test_standard_entries_and_name(path, version, entries):
    strov.write(path, {"x": [1]}, name="Messung Ø", version=version)
    stored = query(path, "SELECT * FROM meta_data")
    assert stored[:len(entries)] == entries


def test_default_name_is_the_file_name_without_extension(tmp_path):
    path = str(tmp_path / "run.2024.strov")
    strov.write(path, {"x": [1]})
    assert query(path, "SELECT value FROM meta_data WHERE name = 'name'") == [("run.2024",)]


def test_digests_match_the_names_and_labels(path):
    import hashlib
    strov.write(path, {"ä": [1], "b": [2]}, labels=["r1"], version=2)
    md5 = dict(query(path, "SELECT name, value FROM meta_data WHERE name LIKE '%MD5'"))
    assert md5 == {"ColNameMD5": hashlib.md5("äb".encode()).hexdigest(),
                   "RowLabelMD5": hashlib.md5(b"r1").hexdigest()}


REFUSED = [
    ("a kind no version stores", {"x": np.array([1j])}, {}, "complex128 cannot be stored"),
    ("float128", {"x": np.array([1], dtype=np.longdouble)}, {}, "float128 cannot be stored"),
    ("datetimes finer than a microsecond", {"x": pd.to_datetime(["2024-01-01", "2024-01-01 00:00:00.000001001"])},
     {}, "column 'x', row 1: 2024-01-01T00:00:00.000001001 is finer than a microsecond"),
    ("timedeltas finer than a microsecond", {"x": pd.to_timedelta([1, 1500], unit="ns")}, {},
     "column 'x', row 0: 1 nanoseconds is finer than a microsecond"),
    ("datetimes too far for microseconds", {"x": np.array(["2500-01-01T00:00:00.000001"], dtype="M8[us]")}, {},
     "column 'x', row 0: 2500-01-01T00:00:00.000001 lies too far from the epoch"),
    ("int64 past 2^53", {"x": np.array([1, 2 ** 53 + 1])}, {}, "column 'x', row 1: 9007199254740993 is larger than 2^53"),
    ("uint64 past 2^53", {"x": np.array([2 ** 64 - 1], dtype=np.uint64)}, {}, "is larger than 2^53"),
    ("the missing code as an int16 value", {"x": np.array([-(2 ** 31)], dtype=np.int32)}, {}, "missing-value code"),
    ("sparse", {"x": pd.arrays.SparseArray([0, 0, 1])}, {}, "sparse columns are not stored"),
    ("a MultiIndex", pd.DataFrame({"a": [1, 2]}, index=pd.MultiIndex.from_tuples([("x", 1), ("y", 2)])), {},
     "a MultiIndex is not stored"),
    ("an index of mixed objects", pd.DataFrame({"a": [1, 2]}, index=pd.Index(["x", 1], dtype=object)), {},
     "an object index is stored only when"),
    ("an interval index", pd.DataFrame({"a": [1]}, index=pd.interval_range(0, 1)), {}, "an index of dtype interval"),
    ("a categorical index of ints", pd.DataFrame({"a": [1]}, index=pd.CategoricalIndex([1])), {},
     "a categorical index is stored only with str categories"),
    # A value equal to its kind's missing-value code would read back as
    # missing: refused, naming the column and the row (from 0).
    ("int32 missing code", {"x": np.array([5, -(2 ** 31)], dtype=np.int32)}, {},
     "column 'x', row 1: -2147483648 is the int32 missing-value code, not a value"),
    ("int32 missing code after a missing value", {"x": pd.array([None, 3, -(2 ** 31)], dtype="Int32")}, {},
     "column 'x', row 2: -2147483648 is the int32 missing-value code"),
    ("an integer past 2^53 named by its row", {"n": [1, 2, 2 ** 60]}, {},
     "column 'n', row 2: 1152921504606846976 is larger than 2^53"),
    ("double -inf", {"d": np.array([0.5, np.nan, -math.inf])}, {},
     "column 'd', row 2: -inf is the double missing-value code, not a value; NaN or None marks a missing value"),
    ("double -inf from a list", {"d": [-math.inf, 1.0]}, {}, "column 'd', row 0: -inf is the double missing-value code"),
    ("Float64 -inf", {"d": pd.array([None, -math.inf], dtype="Float64")}, {},
     "column 'd', row 1: -inf is the double missing-value code"),
    ("float32 missing code", {"f": np.array([1, -np.finfo(np.float32).max], dtype=np.float32)}, {},
     "column 'f', row 1: -3.4028234663852886e+38 (bits 0xFF7FFFFF) is the float32 missing-value code"),
    ("float32 missing code in version 2", {"f": np.array([-np.finfo(np.float32).max], dtype=np.float32)},
     {"version": 2}, "column 'f', row 0: -3.4028234663852886e+38 (bits 0xFF7FFFFF) is the float32"),
    ("float32 -inf in version 1, stored as double", {"f": np.array([1, -np.inf], dtype=np.float32)},
     {"version": 1}, "column 'f', row 1: -inf is the double missing-value code"),
    ("booleans with a missing value", {"x": pd.array([True, None], dtype="boolean")}, {},
     "booleans have no missing-value code"),
    ("an object column of mixed values", {"x": np.array(["a", 1], dtype=object)}, {}, "holds mixed"),
    ("a string with NUL", {"x": ["a\0b"]}, {}, "holds a NUL character"),
    ("categories that are not str", {"x": pd.Categorical([1, 2])}, {}, "needs str categories"),
    ("a non-str column name", pd.DataFrame({0: [1]}), {}, "column names must be str"),
    ("a name twice", pd.DataFrame([[1, 2]], columns=["a", "a"]), {}, "'a' appears twice"),
    ("columns of different lengths", {"a": [1, 2], "b": [1]}, {}, "different lengths"),
    ("too few labels", {"a": [1, 2]}, {"labels": ["x"]}, "1 labels for 2 rows"),
    ("a missing label", {"a": [1, 2]}, {"labels": ["x", None]}, "labels hold missing values"),
    ("a label with NUL", {"a": [1]}, {"labels": ["x\0"]}, "labels hold a NUL character"),
    ("a lone surrogate", {"a": ["\ud800"]}, {}, "not valid text"),
    ("version 4", {"a": [1]}, {"version": 4}, "version must be 1, 2 or 3"),
    ("not a table", [1, 2], {}, "data must be a pandas DataFrame or a dict"),
]


@pytest.mark.parametrize("case, data, kwargs, message", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_before_the_file_is_touched(path, case, data, kwargs, message):
    strov.write(path, {"kept": [1]})
    before = file_bytes(path)
    with pytest.raises(strov.Error, match=re.escape(message)):
        strov.write(path, data, **kwargs)
    assert file_bytes(path) == before


FLOAT_MIN = -np.finfo(np.float32).max

# Values next to the missing-value codes, or a code of another kind: stored
# as values. (case, values, version, stored data)
NEAR_MISSING_CODES = [
    ("float32 -inf is no float32 code", np.array([-np.inf, 1], dtype=np.float32), 3, floats(-math.inf, 1)),
    ("float32 next to the code", np.array([np.nextafter(FLOAT_MIN, 0, dtype=np.float32)], dtype=np.float32), 2,
     bytes.fromhex("feff7fff")),
    ("the float32 code as a double", np.array([float(FLOAT_MIN)]), 3, doubles(float(FLOAT_MIN))),
    ("the float32 code in version 1, stored as double", np.array([FLOAT_MIN], dtype=np.float32), 1,
     doubles(float(FLOAT_MIN))),
    ("the most negative finite double", np.array([-np.finfo(np.float64).max, math.inf]), 3,
     doubles(-np.finfo(np.float64).max, math.inf)),
    ("int32 one above the code", np.array([-(2 ** 31) + 1], dtype=np.int64), 3, ints(-(2 ** 31) + 1)),
    ("NaN and None are the missing values", pd.array([np.nan, None, 2.5], dtype="Float64"), 3,
     MISSING_DOUBLE * 2 + doubles(2.5)),
]


@pytest.mark.parametrize("case, values, version, data", NEAR_MISSING_CODES, ids=[c[0] for c in NEAR_MISSING_CODES])
def test_values_near_the_missing_codes_are_stored(path, case, values, version, data):
    strov.write(path, {"x": values}, version=version)
    assert query(path, "SELECT data FROM col_data") == [(data,)]


@pytest.mark.parametrize("version", [3, 2, 1])
def test_library_failures_carry_sqlite_message(tmp_path, version, capfd):
    path = str(tmp_path / "missing-directory" / "data.strov")
    with pytest.raises(strov.Error, match="unable to open database file") as raised:
        strov.write(path, {"x": [1]}, version=version)
    assert "data.strov" in str(raised.value)
    # Version 1 and 2 print the failure; it is in the exception instead.
    assert capfd.readouterr().out == ""
    assert not os.path.exists(path)


def test_library_search_order(tmp_path):
    from strov import _library
    checkout = tmp_path / "checkout"
    (checkout / "python" / "strov").mkdir(parents=True)
    (checkout / "CMakeLists.txt").write_text("")
    installed = tmp_path / "prefix" / "lib" / "python3" / "dist-packages" / "strov"
    env = {"STROV_LIBRARY_DIR": "/opt/here"}

    from_checkout = _library.candidates("libstrov3_x64.so", env, checkout / "python" / "strov")
    assert from_checkout == ["/opt/here/libstrov3_x64.so",
                             str(checkout / "build/x64/strov3/libstrov3_x64.so"),
                             str(checkout / "build/x64/libstrov3_x64.so"),
                             "libstrov3_x64.so"]
    from_prefix = _library.candidates("libstrovread.so", {}, installed)
    assert from_prefix[0] == str(tmp_path / "prefix" / "lib" / "libstrovread.so")
    assert from_prefix[-1] == "libstrovread.so"
    assert not any("build" in p for p in from_prefix)


def test_a_library_that_cannot_be_found_names_where_it_looked(monkeypatch):
    from strov import _library
    with pytest.raises(strov.Error, match="libnothing.so; looked in: /nowhere/libnothing.so"):
        monkeypatch.setenv("STROV_LIBRARY_DIR", "/nowhere")
        _library.load("libnothing.so")


def test_strov_library_dir_comes_first(tmp_path):
    import subprocess
    import sys
    from conftest import CHECKOUT, PYTHON_DIR
    chosen = tmp_path / "lib"
    chosen.mkdir()
    (chosen / "libstrov2_x64.so").symlink_to(CHECKOUT / "build/x64/strov2/libstrov2_x64.so")
    script = ("import strov; from strov import _library; strov.write(%r, {'x': [1]}, version=2); "
              "print(_library.load('libstrov2_x64.so').strov_path)" % str(tmp_path / "d.strov"))
    environment = dict(os.environ, STROV_LIBRARY_DIR=str(chosen), PYTHONPATH=str(PYTHON_DIR))
    result = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(chosen / "libstrov2_x64.so")
    assert query(str(tmp_path / "d.strov"), "SELECT value FROM meta_data WHERE name = 'version'") == [("2",)]


def test_version_1_failures_printed_by_the_library_become_the_message(path, capfd):
    """Version 1 prints "SQLite Error: ..." instead of calling back; the
    message is taken from what it printed, and nothing reaches stdout."""
    from strov import _preparing, _writer_calls
    run = _writer_calls.Run(1)
    run.start(path, b"twice", 2)
    labels = _preparing.TextPointers(["a", "b"], "labels")
    run.add_labels(b"h", labels.pointers)
    with pytest.raises(strov.Error) as raised:
        run.add_labels(b"h", labels.pointers)  # a version-1 dataset takes its labels once
    run.end()
    assert str(raised.value) == "cannot add the row labels: duplicate column name: label"
    assert capfd.readouterr().out == ""
    assert query(path, "SELECT label FROM row_data ORDER BY id") == [("a",), ("b",)]
