"""What a pandas user meets after the first round trip: appends that line
up by label and refuse a file whose writer would take another row count,
the dtypes beyond int32 and float32, every index kind, a hostile "pandas"
entry, reserved metadata names, rolling back an unfinished run."""

import json
import os
import shutil
import sqlite3

import numpy as np
import pandas as pd
import pytest

import strov
from conftest import file_bytes, query, write_by_calls


# ---- append: the writer's row count, and lining up by label

@pytest.mark.parametrize("version", [3, 2])
def test_append_refuses_a_file_the_writer_reopens_with_another_row_count(path, version):
    # A file without labels: the reader's row count comes from the columns,
    # the writer's from row_data (none).
    write_by_calls(path, version, [("x", "int32", np.arange(5, dtype=np.int32), [], 0)])
    assert strov.read(path).rows == 5
    before = file_bytes(path)
    for data in ({"y": np.arange(5, dtype=np.int32)}, pd.DataFrame({"y": np.arange(5.0)})):
        with pytest.raises(strov.ValueError, match="holds columns of 5 rows, but its writer reopens it with 0 rows"):
            strov.append(path, data)
        assert file_bytes(path) == before


@pytest.mark.parametrize("version", [3, 2])
def test_append_to_a_labelled_file_of_the_same_row_count(path, version):
    write_by_calls(path, version, [("x", "int32", np.arange(3, dtype=np.int32), [], 0)], labels=["a", "b", "c"])
    strov.append(path, {"y": np.array([7, 8, 9], dtype=np.int32)})
    assert query(path, "SELECT name, length(data) FROM col_data ORDER BY id") == [("x", 12), ("y", 12)]
    assert list(strov.read(path)["y"].values) == [7, 8, 9]
    with pytest.raises(strov.ValueError, match="the columns have 2 rows; .* has 3"):
        strov.append(path, {"z": np.array([1, 2], dtype=np.int32)})


@pytest.mark.parametrize("version", [3, 2])
def test_append_to_a_file_whose_name_is_not_utf8(tmp_path, version):
    path = os.path.join(os.fsencode(tmp_path), b"caf\xe9.strov")
    strov.write(path, {"x": np.arange(3, dtype=np.int32)}, version=version)
    strov.append(path, {"y": np.array([7, 8, 9], dtype=np.int32)})
    assert strov.read(path).column_names == ["x", "y"]
    assert list(strov.read(path)["y"].values) == [7, 8, 9]


@pytest.mark.parametrize("version", [3, 2])
def test_append_lines_rows_up_by_label(path, version):
    strov.write(path, pd.DataFrame({"x": [1, 2, 3, 4]}, index=pd.Index(list("abcd"))), version=version)
    strov.append(path, pd.DataFrame({"y": [40, 30, 20, 10]}, index=pd.Index(list("dcba"))))
    strov.append(path, pd.Series([0.5, 1.5, 2.5, 3.5], index=list("abcd"), name="s").iloc[::-1])
    frame = strov.read(path).to_pandas()
    assert frame["y"].to_dict() == {"a": 10, "b": 20, "c": 30, "d": 40}
    assert frame["s"].to_dict() == {"a": 0.5, "b": 1.5, "c": 2.5, "d": 3.5}
    # A RangeIndex, an array, a list: by position.
    strov.append(path, pd.DataFrame({"p": [1, 2, 3, 4]}))
    assert list(strov.read(path)["p"].values) == [1, 2, 3, 4]


APPEND_LABEL_REFUSALS = [
    ("a label the file lacks", list("abce"), "the frame's label 'e' is not one of"),
    ("a label twice", list("abca"), "the frame's label 'a' appears twice"),
    ("too few", list("abc"), "the columns have 3 rows"),
]


@pytest.mark.parametrize("case, index, message", APPEND_LABEL_REFUSALS, ids=[c[0] for c in APPEND_LABEL_REFUSALS])
def test_append_refuses_labels_that_do_not_line_up(path, case, index, message):
    strov.write(path, pd.DataFrame({"x": [1, 2, 3, 4]}, index=pd.Index(list("abcd"))))
    before = file_bytes(path)
    with pytest.raises(strov.ValueError, match=message):
        strov.append(path, pd.DataFrame({"y": range(len(index))}, index=index))
    assert file_bytes(path) == before


def test_append_by_label_refuses_a_file_whose_labels_repeat(path):
    strov.write(path, {"x": [1, 2]}, labels=["a", "a"])
    with pytest.raises(strov.ValueError, match="'a' appears twice, so the frame's rows cannot be lined up"):
        strov.append(path, pd.DataFrame({"y": [1, 2]}, index=["a", "b"]))
    # In the file's own order the frame lines up.
    strov.append(path, pd.DataFrame({"y": [1, 2]}, index=["a", "a"]))


# ---- dtypes

def _round_trip(path, frame, **kwargs):
    strov.write(path, frame, **kwargs)
    back = strov.read(path).to_pandas()
    pd.testing.assert_frame_equal(back, frame, check_column_type=True, check_index_type=True)
    return back


def test_every_column_dtype_round_trips(path):
    times = pd.to_datetime(["2024-02-29 12:00:00.123456", None, "1969-07-20 20:17:40"])
    frame = pd.DataFrame({
        "i8": np.array([-128, 0, 127], dtype=np.int8),
        "i16": np.array([-32768, 0, 32767], dtype=np.int16),
        "u8": np.array([0, 1, 255], dtype=np.uint8),
        "u16": np.array([0, 1, 65535], dtype=np.uint16),
        "u32": np.array([0, 2 ** 31, 2 ** 32 - 1], dtype=np.uint32),
        "i64": np.array([-(2 ** 53), 2 ** 31, 2 ** 53], dtype=np.int64),
        "i64small": np.array([1, 2, -(2 ** 31)], dtype=np.int64),
        "I64": pd.array([None, 2 ** 40, -5], dtype="Int64"),
        "f16": np.array([0.5, np.nan, 65504], dtype=np.float16),
        "t": times,
        "tz": times.tz_localize("Europe/Zurich", nonexistent="NaT", ambiguous="NaT"),
        "td": pd.to_timedelta(["1 days 00:00:00.000001", None, "-3 s"]),
    })
    _round_trip(path, frame)
    kinds = {c: strov.read(path)[c].kind for c in frame.columns}
    assert kinds == {"i8": "int32", "i16": "int32", "u8": "int32", "u16": "int32", "u32": "double",
                     "i64": "double", "i64small": "double", "I64": "double", "f16": "float32", "t": "double",
                     "tz": "double", "td": "double"}
    # Other readers see seconds since the epoch, and the missing code.
    ds = strov.read(path)
    assert list(ds["t"].values) == [1709208000.123456, -np.inf, -14182940.0]
    assert list(ds["td"].values) == [86400.000001, -np.inf, -3.0]


def test_wide_integers_that_fit_int32_stay_int32(path):
    frame = pd.DataFrame({"n": np.array([1, 2, 3], dtype=np.int64)})
    _round_trip(path, frame)
    assert strov.read(path)["n"].kind == "int32"


# ---- index kinds

INDEXES = [
    ("datetime", pd.DatetimeIndex(["2020-01-01", "2020-01-02 03:04:05.000006"], name="when")),
    ("datetime with a zone", pd.DatetimeIndex(["2020-01-01", "2020-07-01"]).tz_localize("Europe/Zurich")),
    ("timedelta", pd.TimedeltaIndex(["1 days", "-2 s"])),
    ("bool", pd.Index([True, False])),
    ("categorical", pd.CategoricalIndex(["b", "a"], categories=["a", "b", "z"], ordered=True, name="c")),
    ("unordered categorical", pd.CategoricalIndex(["b", "a"])),
    ("object ints", pd.Index([10, 2], dtype=object)),
    ("object bools", pd.Index([True, False], dtype=object)),
    ("int8", pd.Index([-3, 100], dtype=np.int8)),
    ("float", pd.Index([0.1, 1e300])),
    ("strings", pd.Index(["x", "y"], name=("a", "tuple"))),
    ("nullable Int64", pd.Index(pd.array([5, -2], dtype="Int64"))),
    ("nullable UInt8", pd.Index(pd.array([5, 200], dtype="UInt8"))),
    ("nullable boolean", pd.Index(pd.array([True, False], dtype="boolean"))),
    ("uint64 past int64", pd.Index(np.array([2 ** 63, 1], dtype=np.uint64))),
    ("string dtype", pd.Index(["a", "b"], dtype="string")),
]


@pytest.mark.parametrize("case, index", INDEXES, ids=[c[0] for c in INDEXES])
def test_index_kinds_round_trip(path, case, index):
    frame = pd.DataFrame({"v": [1, 2]}, index=index)
    if case == "strings":
        frame.index.name = "a tuple"  # JSON keeps str names
    _round_trip(path, frame)


# ---- the pandas entry, from another writer

def _with_entry(path, frame, entry):
    strov.write(path, frame)
    db = sqlite3.connect(path)
    db.execute("UPDATE meta_data SET value = ? WHERE name = 'pandas'", (entry,))
    db.commit()
    db.close()


HOSTILE_ENTRIES = [
    ("deep", '{"format":1,"index":' + "[" * 100000 + "]" * 100000 + "}"),
    ("a huge start", '{"format":1,"index":{"kind":"range","start":1e400,"stop":3,"step":1}}'),
    ("a range of NaN", '{"format":1,"index":{"kind":"range","start":NaN,"stop":3,"step":1}}'),
    ("a list as a name", '{"format":1,"index":{"kind":"labels","dtype":"object","name":[1,2]}}'),
    ("a bad zone", '{"format":1,"columns":[{"name":"x","dtype":"datetime64[ns]","tz":"Mars/Olympus"}]}'),
]


@pytest.mark.parametrize("case, entry", HOSTILE_ENTRIES, ids=[c[0] for c in HOSTILE_ENTRIES])
def test_a_hostile_entry_reads_as_if_absent(path, case, entry):
    _with_entry(path, pd.DataFrame({"x": [1.0, 2.0]}, index=["a", "b"]), entry)
    frame = strov.read(path).to_pandas()
    assert list(frame.index) == ["a", "b"] and list(frame["x"]) == [1.0, 2.0]


@pytest.mark.parametrize("case, entry", HOSTILE_ENTRIES, ids=[c[0] for c in HOSTILE_ENTRIES])
def test_append_to_a_file_with_a_hostile_entry(path, case, entry):
    _with_entry(path, pd.DataFrame({"x": [1.0, 2.0]}, index=["a", "b"]), entry)
    strov.append(path, {"y": np.array([7, 8], dtype=np.int32)})
    frame = strov.read(path).to_pandas()
    assert list(frame.index) == ["a", "b"] and list(frame["x"]) == [1.0, 2.0] and list(frame["y"]) == [7, 8]


MISFITS = [
    ("int32 300 as int8", {"x": np.array([300, 1], dtype=np.int32)}, "int8", pd.array([300, 1], dtype="Int32")),
    ("-5 as UInt8", {"x": np.array([-5, 1], dtype=np.int32)}, "UInt8", pd.array([-5, 1], dtype="Int32")),
    ("1e300 as float32", {"x": np.array([1e300, 1.0])}, "float32", np.array([1e300, 1.0])),
    ("0.5 as int64", {"x": np.array([0.5, 1.0])}, "int64", np.array([0.5, 1.0])),
    ("1.5 seconds and a nanosecond as datetime", {"x": np.array([1.5 + 1e-9, 1.0])}, "datetime64[ns]",
     np.array([1.5 + 1e-9, 1.0])),
]


@pytest.mark.parametrize("case, data, dtype, expected", MISFITS, ids=[c[0] for c in MISFITS])
def test_a_described_dtype_the_values_exceed_is_ignored(path, case, data, dtype, expected):
    entry = json.dumps({"format": 1, "columns": [{"name": "x", "dtype": dtype}]})
    _with_entry(path, data, entry)
    got = strov.read(path).to_pandas()["x"]
    pd.testing.assert_series_equal(got, pd.Series(expected, index=got.index, name="x"))


@pytest.mark.parametrize("name", ["pandas", "strov_tool", "strov_anything"])
def test_reserved_metadata_names_are_refused(path, name):
    with pytest.raises(strov.ValueError, match="one strov writes itself"):
        strov.write(path, {"x": [1]}, metadata={name: "forged"})
    assert not os.path.exists(path)


# ---- an unfinished run

def test_recover_rolls_an_unfinished_run_back(path, tmp_path):
    strov.write(path, {"x": [1, 2]}, metadata={"m": "v" * 20000})
    assert strov.recover(path) is False
    before = file_bytes(path)
    # A killed run's state: its changes spilled into the file, the old
    # pages in a journal no process holds.
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA cache_size=1")
    db.execute("BEGIN")
    db.execute("UPDATE meta_data SET value = 'changed'")
    db.execute("UPDATE col_data SET name = 'changed'")
    db.execute("INSERT INTO meta_data (table_name, name, value) SELECT table_name, name || 'x', value FROM meta_data")
    copies = {suffix: (path + suffix, tmp_path / ("copy" + suffix)) for suffix in ("", "-journal")}
    for source, copy in copies.values():
        shutil.copy(source, copy)
    db.execute("ROLLBACK")
    db.close()
    for source, copy in copies.values():
        shutil.copy(copy, source)
    assert file_bytes(path) != before
    with pytest.raises(strov.UnfinishedRunError, match="strov.recover rolls the unfinished run back"):
        strov.read(path)
    with pytest.raises(strov.UnfinishedRunError):
        strov.append(path, {"y": [1, 2]})
    assert strov.recover(path) is True
    assert not os.path.exists(path + "-journal")
    assert file_bytes(path) == before
    strov.append(path, {"y": [1, 2]})


SLICES = [slice(None), slice(-10, None, -1), slice(None, -10, -1), slice(-10, None), slice(10, None),
          slice(None, None, -1), slice(3, 1, -1), slice(1, 3, -1), slice(-2, None, -2), slice(4, -10, -2),
          slice(0, 0), slice(None, None, 3), slice(-1, -6, -1), slice(-1, -7, -1), range(4, -1, -1), range(0)]


@pytest.mark.parametrize("rows", SLICES, ids=[str(s) for s in SLICES])
def test_slices_select_as_python_does(path, rows):
    values = [10, 11, 12, 13, 14]
    strov.write(path, pd.DataFrame({"x": values, "s": list("abcde")}, index=list("vwxyz")))
    key = slice(rows.start, rows.stop, rows.step) if isinstance(rows, range) else rows
    wanted = values[key]
    with strov.open(path) as ds:
        assert list(ds["x"][rows]) == wanted
        assert list(ds["s"][rows]) == list("abcde")[key]
    frame = strov.read(path, rows=rows).to_pandas()
    assert list(frame["x"]) == wanted and list(frame.index) == list("vwxyz")[key]
    strov.write(path, pd.DataFrame({"x": values}))
    frame = strov.read(path, rows=rows).to_pandas()
    assert list(frame["x"]) == wanted and list(frame.index) == list(range(5))[key]


def test_a_range_index_reads_no_labels(path, monkeypatch):
    strov.write(path, pd.DataFrame({"x": np.arange(1000)}))
    from strov import _reading
    asked = []
    real = _reading.Dataset._read_labels
    monkeypatch.setattr(_reading.Dataset, "_read_labels", lambda self, rows: asked.append(rows) or real(self, rows))
    ds = strov.read(path, columns=["x"], rows=slice(10, 20, 3))
    assert asked == [range(0, 1), range(999, 1000)]
    assert ds.labels == ["11", "14", "17", "20"]
    assert list(ds.to_pandas().index) == [10, 13, 16, 19]
    # Labels that are not the row numbers (another writer changed them) are read.
    db = sqlite3.connect(path)
    db.execute("UPDATE row_data SET label = 'last' WHERE id = 1000")
    db.commit()
    db.close()
    assert strov.read(path, rows=slice(998, None)).labels == ["999", "last"]


def test_a_read_of_few_rows_decodes_only_their_strings(path):
    texts = ["t%06d" % i for i in range(20000)]
    strov.write(path, {"s": texts})
    ds = strov.read(path, rows=slice(12345, 12348))
    assert ds["s"]._table is None  # the table's bytes, not its texts
    assert list(ds.to_pandas()["s"]) == texts[12345:12348]
    assert ds["s"].strings == texts


@pytest.mark.parametrize("version", [3, 2, 1])
def test_a_failed_write_leaves_no_file_and_no_journal(path, version, monkeypatch):
    from strov import _writer_calls

    def fail(self, *args):
        raise strov.Error("failed on purpose")

    monkeypatch.setattr(_writer_calls.Run, "add_metadata", fail)
    with pytest.raises(strov.Error, match="failed on purpose"):
        strov.write(path, {"x": np.arange(100000)}, version=version)
    assert os.listdir(os.path.dirname(path)) == []


def test_opening_and_reading_numbers_imports_no_pandas(path):
    import subprocess
    import sys

    strov.write(path, {"x": np.arange(10.0), "n": np.arange(10, dtype=np.int8)})
    script = ("import sys; sys.path.insert(0, %r); import strov\n"
              "with strov.open(%r) as ds:\n"
              "    assert list(ds['x'][2:4]) == [2.0, 3.0] and list(ds['n'].values[:2]) == [0, 1]\n"
              "print('pandas' in sys.modules)\n"
              "strov.read(%r).to_pandas()\n"
              "print('pandas' in sys.modules)\n" % (str(strov.__file__).rsplit("/strov/", 1)[0], path, path))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (result.returncode, result.stdout.split()) == (0, ["False", "True"]), result.stderr



def test_a_failed_version3_append_leaves_the_file_as_it_was(path, monkeypatch):
    from strov import _writer_calls

    strov.write(path, {"x": np.arange(1000)})
    before = file_bytes(path)
    real = _writer_calls.Run.add_column

    def second_fails(self, column):
        if column.name == b"b":
            raise strov.Error("failed on purpose")
        real(self, column)

    monkeypatch.setattr(_writer_calls.Run, "add_column", second_fails)
    with pytest.raises(strov.Error, match="failed on purpose"):
        strov.append(path, {"a": np.arange(1000.0), "b": np.arange(1000.0)})
    assert file_bytes(path) == before and not os.path.exists(path + "-journal")
    assert strov.read(path).column_names == ["x"]


def test_a_part_of_the_entry_that_does_not_fit_leaves_the_rest(path):
    entry = json.dumps({"format": 1, "index": {"kind": "range", "start": 0, "stop": 2, "step": 1},
                        "columns": [{"name": "x", "dtype": "int8"}]}).replace('"start": 0', '"start": 1e400')
    _with_entry(path, {"x": np.array([1, 2], dtype=np.int32)}, entry)
    frame = strov.read(path).to_pandas()
    assert frame["x"].dtype == np.int8 and list(frame.index) == ["1", "2"]
