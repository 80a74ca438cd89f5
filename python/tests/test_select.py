"""Selecting columns and rows: strov.read(columns=, rows=) and the lazy
strov.open, for every kind of every version, at the edges of the rows and
of the bit-packed bytes; only what is selected is read."""

import sqlite3

import numpy as np
import pandas as pd
import pytest

import strov
from conftest import write_by_calls

MISSING_INT = -(2 ** 31)
MISSING_FLOAT = np.array([0xFF7FFFFF], dtype=np.uint32).view(np.float32)[0]
N = 17  # two whole bytes of bits and one bit more; four whole bytes of Str4 codes and one code more

FLAGS = np.array([(i * 7) % 3 == 0 for i in range(N)])
INTS = np.array([i * 1000 - 5 if i % 5 else MISSING_INT for i in range(N)], dtype=np.int32)
FLOATS = np.array([i / 4 if i % 6 else MISSING_FLOAT for i in range(N)], dtype=np.float32)
DOUBLES = np.array([i / 3 if i % 4 else -np.inf for i in range(N)])
TABLE = ["", "Zürich", "日本", "x"]
CODES = np.array([(i * 5) % 4 if i % 7 else MISSING_INT for i in range(N)], dtype=np.int32)
STR4 = np.array([(i * 3) % 4 for i in range(N)], dtype=np.uint8)
LABELS = ["r%d" % i for i in range(N)]


def _str4_bytes(codes):
    padded = np.zeros((len(codes) + 3) // 4 * 4, dtype=np.uint8)
    padded[:len(codes)] = codes
    quads = padded.reshape(-1, 4)
    return (quads[:, 0] | quads[:, 1] << 2 | quads[:, 2] << 4 | quads[:, 3] << 6).astype(np.uint8)


def _write(path, version):
    """Every kind the version stores, N rows, as raw values the reader
    must give back: {name: (kind, values)}."""
    bits = FLAGS.view(np.uint8) if version == 1 else np.packbits(FLAGS, bitorder="little")
    columns = [("b", "bool", bits, [], 0), ("i", "int32", INTS, [], 0), ("d", "double", DOUBLES, [], 0),
               ("s", "string", CODES, TABLE, 0), ("q", "str4", _str4_bytes(STR4), TABLE, 0)]
    if version > 1:
        columns.insert(2, ("f", "float32", FLOATS, [], 0))
    else:
        columns.insert(1, ("w", "bool", FLAGS.view(np.uint8), [], 0))
    write_by_calls(path, version, columns, labels=LABELS)
    expected = {"b": ("bool", FLAGS), "i": ("int32", INTS), "d": ("double", DOUBLES), "s": ("string", CODES),
                "q": ("str4", STR4)}
    if version > 1:
        expected["f"] = ("float32", FLOATS)
    else:
        # Version 1's packed boolean words: little-endian 32-bit words, so
        # their bits lie where the bit-packed bytes put them.
        words = np.zeros((N + 31) // 32 * 4, dtype=np.uint8)
        packed = np.packbits(FLAGS, bitorder="little")
        words[:len(packed)] = packed
        db = sqlite3.connect(path)
        db.execute("UPDATE col_data SET type = 1, data = ? WHERE name = 'w'", (words.tobytes(),))
        db.commit()
        db.close()
        expected["w"] = ("bool", FLAGS)
    return expected


# Row selections: the edges of the rows, of the bit-packed bytes (8 rows a
# byte) and of the Str4 bytes (4 rows a byte), steps.
SELECTIONS = [
    ("all", None),
    ("empty", slice(5, 5)),
    ("empty past the end", slice(N, N + 3)),
    ("the first row", slice(0, 1)),
    ("the last row", slice(N - 1, N)),
    ("the last row, counted from the end", slice(-1, None)),
    ("across a bit-packed byte", slice(7, 9)),
    ("one whole bit-packed byte", slice(8, 16)),
    ("the last bit-packed byte, one row", slice(16, None)),
    ("across a Str4 byte", slice(3, 5)),
    ("one whole Str4 byte", slice(4, 8)),
    ("a range", range(2, 15)),
    ("every third row", slice(1, N, 3)),
    ("backwards, every second row", slice(None, None, -2)),
    ("a range with a step", range(N - 1, 0, -5)),
]


@pytest.fixture(scope="module", params=[3, 2, 1], ids=["v3", "v2", "v1"])
def written(request, tmp_path_factory):
    path = str(tmp_path_factory.mktemp("select") / ("v%d.strov" % request.param))
    return path, request.param, _write(path, request.param)


def _rows(selection):
    return range(N) if selection is None else range(N)[
        slice(selection.start, selection.stop, selection.step) if isinstance(selection, range) else selection]


@pytest.mark.parametrize("case, selection", SELECTIONS, ids=[s[0] for s in SELECTIONS])
def test_read_selected_rows(written, case, selection):
    path, version, expected = written
    rows = list(_rows(selection))
    ds = strov.read(path, rows=selection)
    assert ds.rows == len(rows)
    assert ds.labels == [LABELS[r] for r in rows]
    for name, (kind, values) in expected.items():
        column = ds[name]
        assert column.kind == kind, name
        assert column.values.dtype == values.dtype and len(column) == len(rows)
        np.testing.assert_array_equal(column.values, values[rows], err_msg=name)
    # The frame of the selected rows is those rows of the whole frame.
    whole = strov.read(path).to_pandas()
    pd.testing.assert_frame_equal(ds.to_pandas(), whole.iloc[rows])


@pytest.mark.parametrize("case, selection", SELECTIONS, ids=[s[0] for s in SELECTIONS])
def test_lazy_column_slices(written, case, selection):
    path, version, expected = written
    rows = list(_rows(selection))
    whole = strov.read(path).to_pandas()
    with strov.open(path) as ds:
        assert ds.rows == N
        for name in expected:
            part = ds[name][slice(None) if selection is None else selection]
            # The rows as to_pandas gives them, of the same dtype.
            pd.testing.assert_series_equal(pd.Series(part, name=name),
                                           whole[name].iloc[rows].reset_index(drop=True))


@pytest.mark.parametrize("row, value", [(0, 0), (N - 1, (N - 1) * 3 % 4), (-1, (N - 1) * 3 % 4), (4, 0), (3, 1)])
def test_one_row_of_a_str4_column(written, row, value):
    path, _, _ = written
    with strov.open(path) as ds:
        assert ds["q"][row] == TABLE[value]
        with pytest.raises(IndexError):
            ds["q"][N]


@pytest.mark.parametrize("columns", [["s"], ["i", "b"], ["q", "d", "s"], []], ids=lambda c: ",".join(c) or "none")
def test_read_selected_columns_in_the_order_asked(written, columns):
    path, version, expected = written
    ds = strov.read(path, columns=columns, rows=slice(6, 10))
    assert ds.column_names == columns
    frame = ds.to_pandas()
    assert list(frame.columns) == columns
    pd.testing.assert_frame_equal(frame, strov.read(path).to_pandas().iloc[6:10][columns])


def test_an_unknown_column_is_named(written):
    path, _, _ = written
    with pytest.raises(strov.ColumnNotFoundError, match="has no column 'nope'") as raised:
        strov.read(path, columns=["i", "nope"])
    assert isinstance(raised.value, KeyError) and raised.value.code is None


BAD_SELECTIONS = [
    ("rows as a list", {"rows": [1, 2]}, TypeError, "rows must be a slice or a range, not list"),
    ("rows as a number", {"rows": 3}, TypeError, "rows must be a slice or a range, not int"),
    ("a step of 0", {"rows": slice(0, 5, 0)}, ValueError, "slice step cannot be zero"),
    ("columns as one name", {"columns": "i"}, TypeError, "columns must be a list of names, not str"),
    ("a column twice", {"columns": ["i", "i"]}, ValueError, "column 'i' is asked for twice"),
]


@pytest.mark.parametrize("case, kwargs, builtin, message", BAD_SELECTIONS, ids=[b[0] for b in BAD_SELECTIONS])
def test_bad_selections_are_refused(written, case, kwargs, builtin, message):
    path, _, _ = written
    with pytest.raises(strov.Error, match=message) as raised:
        strov.read(path, **kwargs)
    assert isinstance(raised.value, builtin)


def test_only_the_selected_columns_are_read(tmp_path):
    # "bad" holds a code past its table, which only reading its data finds.
    path = str(tmp_path / "d.strov")
    strov.write(path, {"good": np.arange(6, dtype=np.int32), "bad": ["a", "b"] * 3})
    db = sqlite3.connect(path)
    db.execute("UPDATE col_data SET data = ? WHERE name = 'bad'", (np.full(6, 9, dtype="<i4").tobytes(),))
    db.commit()
    db.close()
    assert list(strov.read(path, columns=["good"]).to_pandas()["good"]) == list(range(6))
    with pytest.raises(strov.InvalidDatasetError, match="code 9 is outside its table"):
        strov.read(path)


def test_only_the_selected_rows_are_read(tmp_path):
    # Row 9's code is past the table: rows before it read, rows with it do not.
    path = str(tmp_path / "d.strov")
    write_by_calls(path, 3, [("s", "string", np.array([0, 1] * 4 + [0, 7], dtype=np.int32), ["a", "b"], 0)],
                   labels=[str(i) for i in range(10)])
    assert list(strov.read(path, rows=slice(0, 9)).to_pandas()["s"]) == ["a", "b"] * 4 + ["a"]
    with strov.open(path) as ds:
        assert list(ds["s"][2:5]) == ["a", "b", "a"]
        with pytest.raises(strov.InvalidDatasetError, match="row 10: code 7 is outside its table of 2 strings"):
            ds["s"][8:10]


def test_a_few_rows_decode_only_the_strings_they_use(tmp_path, monkeypatch):
    """A slice of an object column reads its strings out of the table's
    block by their offsets; the whole table is not decoded, and the texts
    are those of the whole read."""
    path = str(tmp_path / "d.strov")
    texts = np.array(["", "ä", "日本語", "x" * 50] + ["t%d" % i for i in range(996)], dtype=object)
    values = texts[np.arange(2000) * 7 % 1000]
    values[5] = None
    strov.write(path, {"o": values})
    whole = strov.read(path).to_pandas()["o"].to_numpy()
    from strov import _reading

    def whole_table(self):
        raise AssertionError("the whole table was decoded")

    monkeypatch.setattr(_reading.Column, "_whole_table", whole_table)
    with strov.open(path) as ds:
        for selection in (slice(0, 10), slice(1990, 2000), slice(4, 6), slice(300, 100, -37)):
            np.testing.assert_array_equal(ds["o"][selection], whole[selection])


def test_an_empty_selection_keeps_the_dtypes(tmp_path):
    path = str(tmp_path / "d.strov")
    frame = pd.DataFrame({"i": pd.array([1, None], dtype="Int32"), "c": pd.Categorical(["a", "b"], ordered=True),
                          "o": ["x", None], "f": np.array([1, 2], dtype=np.float32)})
    strov.write(path, frame)
    pd.testing.assert_frame_equal(strov.read(path, rows=slice(2, 2)).to_pandas(), frame.iloc[2:2])
