"""to_pandas gives back the frame strov.write was given; metadata= and
attrs; the "pandas" entry as stored, and files without it or with one that
does not fit."""

import json
import sqlite3
import subprocess

import numpy as np
import pandas as pd
import pytest

import strov
from conftest import query, write_by_calls

ROWS = 5

# (case, column values of 5 rows)
DTYPES = [
    ("numpy int32", np.array([0, -1, 7, 2 ** 31 - 1, -(2 ** 31) + 1], dtype=np.int32)),
    ("numpy int64 within int32", np.array([5, 4, 3, 2, 1], dtype=np.int64)),
    ("numpy uint8", np.array([0, 255, 1, 2, 3], dtype=np.uint8)),
    ("numpy int16", np.array([-300, 0, 300, 1, 2], dtype=np.int16)),
    ("float32 with NaN", np.array([0.5, np.nan, -1e30, np.inf, 0], dtype=np.float32)),
    ("float64 with NaN", np.array([0.1, np.nan, np.inf, -0.0, 1e300])),
    ("nullable Int32", pd.array([1, None, -5, None, 2 ** 31 - 1], dtype="Int32")),
    ("nullable Int64", pd.array([None, 2, 3, 4, 5], dtype="Int64")),
    ("nullable Float64", pd.array([0.25, None, 1.5, 2.5, None], dtype="Float64")),
    ("bool", np.array([True, False, False, True, True])),
    ("nullable boolean without missing values", pd.array([True, False, True, True, False], dtype="boolean")),
    ("unordered categorical, unused category", pd.Categorical(["b", "a", None, "b", "a"], categories=["b", "z", "a"])),
    ("ordered categorical", pd.Categorical(["lo", "hi", "mid", None, "lo"], categories=["lo", "mid", "hi"],
                                           ordered=True)),
    ("object strings with None", np.array(["Zürich", None, "", "日本", "Zürich"], dtype=object)),
    ("string dtype with NA", pd.array(["p", None, "q", "p", ""], dtype="string")),
]

# (case, index of 5 rows)
INDEXES = [
    ("default RangeIndex", None),
    ("RangeIndex with start, step and name", pd.RangeIndex(10, 20, 2, name="n")),
    ("named text index", pd.Index(list("abcde"), name="sample")),
    ("unnamed text index", pd.Index(["x", "y", "z", "ü", ""])),
    ("integer index", pd.Index([10, -20, 30, 2 ** 40, 0], name="id")),
    ("float index", pd.Index([0.1, 1e-300, -2.5, np.inf, 3.0])),
    ("string dtype index", pd.Index(pd.array(list("vwxyz"), dtype="string"), name="s")),
]


def _frame(values, index=None):
    return pd.DataFrame({"c": values, "k": np.arange(ROWS, dtype=np.int32)}, index=index)


@pytest.mark.parametrize("version", [3, 2, 1])
@pytest.mark.parametrize("case, values", DTYPES, ids=[d[0] for d in DTYPES])
def test_dtypes_round_trip(path, version, case, values):
    frame = _frame(values)
    strov.write(path, frame, version=version)
    pd.testing.assert_frame_equal(strov.read(path).to_pandas(), frame)
    # The selected rows and columns are those of the frame.
    pd.testing.assert_frame_equal(strov.read(path, columns=["c"], rows=slice(1, 4)).to_pandas(),
                                  frame.iloc[1:4][["c"]])


@pytest.mark.parametrize("version", [3, 2, 1])
@pytest.mark.parametrize("case, index", INDEXES, ids=[i[0] for i in INDEXES])
def test_indexes_round_trip(path, version, case, index):
    frame = _frame(pd.Categorical(list("abcab"), ordered=True), index)
    strov.write(path, frame, version=version)
    read = strov.read(path)
    pd.testing.assert_frame_equal(read.to_pandas(), frame, check_index_type=True)
    pd.testing.assert_frame_equal(strov.read(path, rows=slice(None, None, -2)).to_pandas(), frame.iloc[::-2])


def test_a_frame_of_every_dtype_at_once(path):
    frame = pd.DataFrame({case.replace(" ", "_"): values for case, values in DTYPES},
                         index=pd.Index(list("qrstu"), name="label"))
    frame.columns.name = "fields"
    strov.write(path, frame)
    pd.testing.assert_frame_equal(strov.read(path).to_pandas(), frame)
    with strov.open(path) as ds:
        pd.testing.assert_frame_equal(ds.to_pandas(), frame)


def test_a_dict_reads_back_as_the_frame_pandas_makes_of_it(path):
    data = {"i": [1, 2, 3], "n": [1, None, 3], "f": [0.5, None, 2.0], "s": ["a", None, "c"],
            "b": [True, False, True], "a": np.array([1.5, 2, 3], dtype=np.float32)}
    strov.write(path, data)
    frame = strov.read(path).to_pandas()
    expected = pd.DataFrame({"i": np.array([1, 2, 3]), "n": pd.array([1, None, 3], dtype="Int64"),
                             "f": [0.5, np.nan, 2.0], "s": ["a", None, "c"], "b": [True, False, True],
                             "a": np.array([1.5, 2, 3], dtype=np.float32)})
    pd.testing.assert_frame_equal(frame, expected)


def test_the_stored_description(path):
    frame = pd.DataFrame({"i": pd.array([1, None], dtype="Int32"), "c": pd.Categorical(["x", "y"], ordered=True)},
                         index=pd.RangeIndex(3, 5, name="n"))
    strov.write(path, frame)
    [(value,)] = query(path, "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'pandas'")
    assert json.loads(value) == {
        "format": 1, "index": {"kind": "range", "start": 3, "stop": 5, "step": 1, "name": "n"},
        "columns_name": None,
        "columns": [{"name": "i", "dtype": "Int32"}, {"name": "c", "dtype": "category", "ordered": True}]}
    # The file holds what it holds without the entry: labels 1 and 2.
    assert query(path, "SELECT label FROM row_data ORDER BY id") == [("1",), ("2",)]


def _set_description(path, value):
    db = sqlite3.connect(path)
    db.execute("UPDATE meta_data SET value = ? WHERE name = 'pandas'", (value,))
    db.commit()
    db.close()


PLAIN = pd.DataFrame({"i": pd.array([4, 5], dtype="Int32"), "s": pd.Categorical(["a", "b"])},
                     index=pd.Index(["1", "2"], name="row"))

# A description that is not one, or does not fit the file: that part reads
# as without it. (case, value, frame read)
NOT_FITTING = [
    ("not JSON", "{", PLAIN),
    ("another format", json.dumps({"format": 2, "columns": [{"name": "i", "dtype": "int32"}]}), PLAIN),
    ("a range of another length", json.dumps({"format": 1, "index": {"kind": "range", "start": 0, "stop": 3,
                                                                      "step": 1}}), PLAIN),
    ("an unknown dtype", json.dumps({"format": 1, "columns": [{"name": "i", "dtype": "complex64"},
                                                              {"name": "s", "dtype": "datetime64[ns]"}]}), PLAIN),
    ("a column the file lacks", json.dumps({"format": 1, "columns": [{"name": "zz", "dtype": "int32"}]}), PLAIN),
    ("an index dtype no labels parse into", json.dumps({"format": 1, "index": {"kind": "labels",
                                                                                "dtype": "datetime64[ns]"}}),
     PLAIN),
    ("one column described", json.dumps({"format": 1, "columns": [{"name": "s", "dtype": "object"}]}),
     PLAIN.assign(s=np.array(["a", "b"], dtype=object))),
]


@pytest.mark.parametrize("case, value, expected", NOT_FITTING, ids=[n[0] for n in NOT_FITTING])
def test_a_description_that_does_not_fit_is_ignored(path, case, value, expected):
    strov.write(path, {"i": np.array([4, 5], dtype=np.int32), "s": ["a", "b"]})
    _set_description(path, value)
    pd.testing.assert_frame_equal(strov.read(path).to_pandas(), expected)


def test_labels_that_are_no_numbers_stay_texts(path):
    strov.write(path, pd.DataFrame({"x": [1, 2]}, index=pd.Index([3, 4], name="n")))
    db = sqlite3.connect(path)
    db.execute("UPDATE row_data SET label = 'three' WHERE id = 1")
    db.commit()
    db.close()
    assert strov.read(path).to_pandas().index.equals(pd.Index(["three", "4"], dtype=object, name="n"))


def test_a_file_without_the_entry_reads_as_before(path):
    write_by_calls(path, 3, [("i", "int32", np.array([4, 5], dtype=np.int32), [], 0),
                             ("s", "string", np.array([0, 1], dtype=np.int32), ["a", "b"], 0)], labels=["1", "2"])
    assert "pandas" not in strov.read(path).attrs
    pd.testing.assert_frame_equal(strov.read(path).to_pandas(), PLAIN)


@pytest.mark.parametrize("version", [3, 2])
def test_append_describes_the_appended_columns(path, version):
    frame = pd.DataFrame({"a": np.array([1, 2, 3], dtype=np.int16)}, index=pd.Index(list("xyz"), name="k"))
    strov.write(path, frame, version=version)
    more = pd.DataFrame({"b": pd.array(["u", None, "w"], dtype="string"), "c": np.array([1, 2, 3], dtype=np.int64)})
    strov.append(path, more)
    strov.append(path, {"d": pd.Categorical(["p", "q", "p"], ordered=True)})
    expected = frame.assign(b=more["b"].array, c=more["c"].to_numpy(),
                            d=pd.Categorical(["p", "q", "p"], ordered=True))
    pd.testing.assert_frame_equal(strov.read(path).to_pandas(), expected)
    assert len(query(path, "SELECT value FROM meta_data WHERE name = 'pandas'")) == 1


def test_other_readers_ignore_the_entry(path, tool):
    strov.write(path, pd.DataFrame({"x": np.array([1, 2], dtype=np.int64)}, index=pd.RangeIndex(2)),
                metadata={"source": "test"})
    exported = subprocess.run([tool, "export", path, "-"], check=True, capture_output=True, text=True).stdout
    assert exported == "row,x\n1,1\n2,2\n"
    result = subprocess.run([tool, "verify", path], capture_output=True, text=True)
    assert result.returncode == 0 and "problem" not in result.stdout, result.stdout


# ---- metadata= and attrs

STANDARD = {
    3: ["name", "provider", "version", "minor_version", "create_time", "row_label_header",
        "row_label_max_char_width"],
    2: ["name", "provider", "version", "Row Label Header", "ColNameMD5", "RowLabelMD5"],
    1: ["name", "provider", "version", "Row Label Header"],
}
STORED_ENTRY = {3: "SELECT name, value, aux FROM meta_data WHERE table_name = 'STROV' AND name IN ('source', 'Ø')",
                2: "SELECT name, value, type FROM meta_data WHERE name IN ('source', 'Ø')",
                1: "SELECT name, value, NULL FROM meta_data WHERE name IN ('source', 'Ø')"}


@pytest.mark.parametrize("version", [3, 2, 1])
def test_metadata_is_stored_and_read_back_as_attrs(path, version):
    strov.write(path, {"x": [1]}, name="m", metadata={"source": "lab 3", "Ø": "ünï\ncode"}, version=version)
    extra = {3: None, 2: 1, 1: None}[version]
    assert query(path, STORED_ENTRY[version]) == [("source", "lab 3", extra), ("Ø", "ünï\ncode", extra)]
    attrs = strov.read(path).attrs
    assert list(attrs) == STANDARD[version][:4 if version < 3 else 7] + ["source", "Ø", "pandas"] + \
        STANDARD[version][4:] * (version == 2)
    assert (attrs["source"], attrs["Ø"], attrs["name"]) == ("lab 3", "ünï\ncode", "m")
    with strov.open(path) as ds:
        assert dict(ds.attrs) == dict(attrs)
    with pytest.raises(TypeError):
        attrs["source"] = "changed"


def test_attrs_hold_the_dataset_entries_only(path):
    # Version 3's entries about col_data and row_data (their digests) are not the dataset's.
    strov.write(path, {"x": [1]})
    assert "field_MD5" not in strov.read(path).attrs
    assert len(query(path, "SELECT * FROM meta_data WHERE name = 'field_MD5'")) == 2


METADATA_REFUSED = [
    ("not a dict", ["a"], "metadata must be a dict of str to str, not list"),
    ("a name that is not str", {1: "a"}, "metadata names must be str; 1 is int"),
    ("a value that is not str", {"a": 1}, "metadata entry 'a': the value must be a str, not int"),
    ("a name the format writes", {"version": "9"}, "metadata entry 'version' is one strov writes itself"),
    ("the description's name", {"pandas": "{}"}, "metadata entry 'pandas' is one strov writes itself"),
    ("a NUL in a value", {"a": "x\0y"}, "holds a NUL character"),
]


@pytest.mark.parametrize("case, metadata, message", METADATA_REFUSED, ids=[m[0] for m in METADATA_REFUSED])
def test_metadata_refused_before_the_file_is_touched(path, case, metadata, message):
    from conftest import file_bytes
    strov.write(path, {"kept": [1]})
    before = file_bytes(path)
    with pytest.raises(strov.Error, match=message.replace("(", r"\(")):
        strov.write(path, {"x": [1]}, metadata=metadata)
    assert file_bytes(path) == before


def test_a_version_2_row_label_header_name_is_refused_there_only(tmp_path):
    strov.write(str(tmp_path / "v3.strov"), {"x": [1]}, metadata={"Row Label Header": "h"}, version=3)
    with pytest.raises(strov.Error, match="'Row Label Header' is one strov writes itself"):
        strov.write(str(tmp_path / "v2.strov"), {"x": [1]}, metadata={"Row Label Header": "h"}, version=2)
