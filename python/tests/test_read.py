"""strov.read, to_pandas and append, over files of all three versions written
by the package, by direct library calls and by the C tool."""

import math
import sqlite3
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest

import strov
from strov import _preparing, _writer_calls
from conftest import file_bytes, query, write_by_calls

MISSING_INT = -(2 ** 31)
FLT_MAX = np.finfo(np.float32).max
NINE_FLAGS = [True, False, True, True, False, False, False, False, True]


# (case, written, kind, values read, string table, pandas values, versions).
# to_pandas gives back what was written, a float32 column of version 1
# (stored as double) included.
ROUND_TRIPS = [
    ("bool", np.array(NINE_FLAGS), "bool", np.array(NINE_FLAGS), [], np.array(NINE_FLAGS), (3, 2, 1)),
    ("int32 with missing", pd.array([5, None, -7, 2 ** 31 - 1], dtype="Int32"), "int32",
     np.array([5, MISSING_INT, -7, 2 ** 31 - 1], dtype=np.int32), [],
     pd.array([5, None, -7, 2 ** 31 - 1], dtype="Int32"), (3, 2, 1)),
    ("float32 with NaN", np.array([1.5, np.nan, -2.0], dtype=np.float32), "float32",
     np.array([1.5, -FLT_MAX, -2.0], dtype=np.float32), [], np.array([1.5, np.nan, -2.0], dtype=np.float32), (3, 2)),
    ("float32 in version 1 is double", np.array([1.5, np.nan], dtype=np.float32), "double",
     np.array([1.5, -math.inf]), [], np.array([1.5, np.nan], dtype=np.float32), (1,)),
    ("double with NaN and infinity", np.array([0.1, np.nan, math.inf, -0.0]), "double",
     np.array([0.1, -math.inf, math.inf, -0.0]), [], np.array([0.1, np.nan, math.inf, -0.0]), (3, 2, 1)),
    ("string with missing, non-ASCII", np.array(["b", None, "Zürich", "日本"], dtype=object), "string",
     np.array([0, MISSING_INT, 1, 2], dtype=np.int32), ["b", "Zürich", "日本"],
     np.array(["b", None, "Zürich", "日本"], dtype=object), (3, 2, 1)),
    ("categorical, categories in their order", pd.Categorical(["b", None, "Zürich"], categories=["日本", "Zürich", "b"]),
     "string", np.array([2, MISSING_INT, 1], dtype=np.int32), ["日本", "Zürich", "b"],
     pd.Categorical(["b", None, "Zürich"], categories=["日本", "Zürich", "b"]), (3, 2, 1)),
]


@pytest.mark.parametrize("version, case, written, kind, values, strings, pandas_values",
                         [(v,) + r[:6] for r in ROUND_TRIPS for v in r[6]],
                         ids=["%s-v%d" % (r[0], v) for r in ROUND_TRIPS for v in r[6]])
def test_round_trip(path, version, case, written, kind, values, strings, pandas_values):
    strov.write(path, {"Spalte ä": written}, labels=["r%d" % i for i in range(len(written))],
                label_header="Zeile", name="Ströme", version=version)
    ds = strov.read(path)
    assert (ds.version, ds.rows, ds.name, ds.column_names) == (version, len(written), "Ströme", ["Spalte ä"])
    assert ds.minor_version == (2 if version == 3 else None)
    column = ds["Spalte ä"]
    assert (column.name, column.kind) == ("Spalte ä", kind)
    assert column.values.dtype == values.dtype
    np.testing.assert_array_equal(column.values, values)
    assert column.strings == strings
    frame = ds.to_pandas()
    expected = pd.DataFrame({"Spalte ä": pandas_values},
                            index=pd.Index(["r%d" % i for i in range(len(written))], name="Zeile"))
    pd.testing.assert_frame_equal(frame, expected)
    # A frame of a lazy Dataset holds what it read: changing it leaves the
    # file's values as read.
    with strov.open(path) as lazy:
        frame = lazy.to_pandas()
        frame.iloc[0, 0] = frame.iloc[1, 0]
        np.testing.assert_array_equal(lazy["Spalte ä"].values, values)


@pytest.mark.parametrize("version", [3, 2, 1])
def test_str4_written_by_library_calls(path, version):
    codes = np.array([0b11100100, 0b00000001], dtype=np.uint8)  # rows 0..5: 0 1 2 3 1 0
    write_by_calls(path, version, [("s", "str4", codes, ["a", "ß", "", "d"], 7)],
                   labels=["1", "2", "3", "4", "5", "6"])
    ds = strov.read(path)
    column = ds["s"]
    assert (column.kind, column.format, column.strings) == ("str4", 7, ["a", "ß", "", "d"])
    assert column.values.dtype == np.uint8
    np.testing.assert_array_equal(column.values, [0, 1, 2, 3, 1, 0])
    frame = ds.to_pandas()
    expected = pd.Categorical(["a", "ß", "", "d", "ß", "a"], categories=["a", "ß", "", "d"])
    pd.testing.assert_extension_array_equal(frame["s"].array, expected)


def test_str4_without_a_table_reads_as_export_shows_it(path, tool):
    # Format 3: the library stores no string table, whatever strings it is given.
    write_by_calls(path, 3, [("s", "str4", np.array([0b11100100, 0b01], dtype=np.uint8), ["x"], 3),
                             ("t", "str4", np.array([0b0100, 0], dtype=np.uint8), ["x", "y"], 0)],
                   labels=["1", "2", "3", "4", "5"])
    assert query(path, "SELECT name, string_values FROM col_data") == [("s", None), ("t", b"x\0y\0")]
    ds = strov.read(path)
    assert (ds["s"].strings, ds["s"].format) == ([], 3)
    np.testing.assert_array_equal(ds["s"].values, [0, 1, 2, 3, 1])
    frame = ds.to_pandas()
    exported = subprocess.run([tool, "export", path, "-"], check=True, capture_output=True, text=True).stdout
    assert exported == "row,s,t\n1,0,x\n2,1,y\n3,2,x\n4,3,x\n5,1,x\n"
    cells = [line.split(",") for line in exported.splitlines()[1:]]
    assert [str(v) for v in frame["s"]] == [c[1] for c in cells]
    assert list(frame["t"]) == [c[2] for c in cells]
    assert frame["s"].dtype == np.uint8


REPEATING_TABLES = [
    ("string", np.array([0, 1, 2], dtype=np.int32), ["a", "a", "b"], ["a", "a", "b"], ["a", "b"]),
    ("string, missing and repeated codes", np.array([3, MISSING_INT, 1, 3, 0], dtype=np.int32),
     ["b", "a", "b", "a"], ["a", None, "a", "a", "b"], ["b", "a"]),
    ("string, one code used", np.array([2, 2, 2], dtype=np.int32), ["x", "", "x"], ["x", "x", "x"], ["x", ""]),
    ("str4", np.array([0b00011011], dtype=np.uint8), ["", "q", "", "q"], ["q", "", "q", ""], ["", "q"]),
]


@pytest.mark.parametrize("case, codes, table, expected, categories", REPEATING_TABLES,
                         ids=[r[0] for r in REPEATING_TABLES])
def test_a_table_repeating_a_text_gives_one_category(path, case, codes, table, expected, categories):
    kind = "str4" if case == "str4" else "string"
    write_by_calls(path, 3, [("s", kind, codes, table, 0)], labels=[str(i) for i in range(len(expected))])
    values = strov.read(path).to_pandas()["s"].array
    pd.testing.assert_extension_array_equal(values, pd.Categorical(expected, categories=categories))


def test_a_table_of_a_million_empty_strings_costs_about_its_list(path):
    """Besides Column.strings, a list (a pointer a string), reading and
    to_pandas hold at most 3 times the file's size: the table is read in one
    call, and its million repeats make one category."""
    import os
    import tracemalloc
    strings = 1 << 20
    strov.write(path, {"s": pd.Categorical(["a", "b", "a"])})
    db = sqlite3.connect(path)
    db.execute("UPDATE col_data SET string_values = zeroblob(?)", (strings,))
    db.commit()
    db.close()
    tracemalloc.start()
    try:
        ds = strov.read(path)
        frame = ds.to_pandas()
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert len(ds["s"].strings) == strings and set(ds["s"].strings) == {""}
    assert list(frame["s"].cat.categories) == [""] and list(frame["s"]) == ["", "", ""]
    assert peak <= 3 * os.path.getsize(path) + 8 * strings


# Labels as a file may store them: each replaces label 2 of "a", "b", "c".
STORED_LABELS = [
    ("NULL", "NULL", None),
    ("empty", "''", ""),
    ("a NUL byte inside", "CAST(X'780079' AS TEXT)", "x\0y"),
    ("non-ASCII", "'Zürich'", "Zürich"),
    ("not UTF-8", "CAST(X'FF61' AS TEXT)", b"\xffa".decode("utf-8", "surrogateescape")),
]


@pytest.mark.parametrize("version", [3, 2, 1])
@pytest.mark.parametrize("case, sql, label", STORED_LABELS, ids=[c[0] for c in STORED_LABELS])
def test_labels_as_stored(path, version, case, sql, label):
    write_by_calls(path, version, [("x", "int32", np.array([4, 5, 6], dtype=np.int32), [], 0)],
                   labels=["a", "b", "c"])
    db = sqlite3.connect(path)
    db.execute("UPDATE row_data SET label = %s WHERE id = 2" % sql)
    db.commit()
    db.close()
    assert strov.read(path).labels == ["a", label, "c"]


@pytest.mark.parametrize("version", [3, 1])
def test_many_labels_as_stored(path, version):
    """Labels enough to be read in pieces: stored texts at the ends of
    pieces, row selections across them, and a row_data changed after the
    open failing as a read of the range in one call fails."""
    piece = strov._reading._LABEL_PIECE
    n = 2 * piece + 7
    labels = ["r%d" % i for i in range(n)]
    strov.write(path, {"x": np.arange(n, dtype=np.int32)}, labels=labels, version=version)
    db = sqlite3.connect(path)
    stored = {piece: ("NULL", None), piece + 1: ("CAST(X'780079' AS TEXT)", "x\0y"), n: ("'Zürich'", "Zürich")}
    for row_id, (sql, _) in stored.items():
        db.execute("UPDATE row_data SET label = %s WHERE id = %d" % (sql, row_id))
    db.commit()
    expected = list(labels)
    for row_id, (_, label) in stored.items():
        expected[row_id - 1] = label
    ds = strov.read(path)
    assert ds.labels == expected
    # The first frame takes the array the read made, the next one its own.
    first, second = ds.to_pandas().index, ds.to_pandas().index
    assert list(first) == expected and list(second) == expected and first.values is not second.values
    for rows in (slice(3, n, 5), slice(n - 1, 0, -3), slice(piece - 1, piece + 2)):
        ds = strov.read(path, rows=rows)
        assert ds.labels == expected[rows] and list(ds.to_pandas().index) == expected[rows]
    with strov.open(path) as lazy:
        assert list(lazy.to_pandas().index) == expected
    with strov.open(path) as ds:
        # A row of row_data gone once the file is open.
        db.execute("DELETE FROM row_data WHERE id = %d" % (piece + 3))
        db.commit()
        with pytest.raises(strov.InvalidDatasetError) as in_pieces:
            ds.labels
        whole = strov._reading._LABEL_PIECE
        try:
            strov._reading._LABEL_PIECE = n
            with pytest.raises(strov.InvalidDatasetError) as in_one_call:
                ds.labels
        finally:
            strov._reading._LABEL_PIECE = whole
    db.close()
    assert str(in_pieces.value) == str(in_one_call.value)


def test_an_interrupted_label_read_ends_its_thread(path, monkeypatch):
    """Ctrl-C while the pieces are decoded: the reading thread has ended
    when the interrupt reaches the caller, so the file may be closed."""
    n = 4 * strov._reading._LABEL_PIECE
    labels = ["r%d" % i for i in range(n)]
    strov.write(path, {"x": np.arange(n, dtype=np.int32)}, labels=labels)
    decode = strov._reading._label_texts
    calls = []

    def interrupted(*piece):
        calls.append(1)
        if len(calls) == 2:
            raise KeyboardInterrupt
        return decode(*piece)

    with strov.open(path) as ds:
        monkeypatch.setattr(strov._reading, "_label_texts", interrupted)
        with pytest.raises(KeyboardInterrupt):
            ds.labels
        assert not [t for t in threading.enumerate() if t.name == "strov labels"]
        monkeypatch.setattr(strov._reading, "_label_texts", decode)
        assert ds.labels == labels


def test_labels_read_in_pieces_are_one_state_of_the_file(path, monkeypatch):
    """Another program commits while the pieces are read: the labels are
    all of the file as it is after the commit, as a read in one call gives
    them, never the first pieces of before and the rest of after."""
    n = 3 * strov._reading._LABEL_PIECE
    labels = ["r%d" % i for i in range(n)]
    strov.write(path, {"x": np.arange(n, dtype=np.int32)}, labels=labels)
    db = sqlite3.connect(path, timeout=30)
    decode = strov._reading._label_texts
    calls = []

    def committing(*piece):
        if not calls:  # the first piece is read: change its first label
            db.execute("UPDATE row_data SET label = 'changed' WHERE id = 1")
            db.commit()
        calls.append(1)
        return decode(*piece)

    with strov.open(path) as ds:
        monkeypatch.setattr(strov._reading, "_label_texts", committing)
        got = ds.labels
    db.close()
    assert got == ["changed"] + labels[1:]


@pytest.mark.parametrize("version", [3, 2, 1])
def test_a_file_without_labels(path, version):
    write_by_calls(path, version, [("x", "int32", np.array([4, 5], dtype=np.int32), [], 0)])
    ds = strov.read(path)
    assert (ds.rows, ds.labels, ds.label_header) == (2, None, None)
    frame = ds.to_pandas()
    assert isinstance(frame.index, pd.RangeIndex) and list(frame.index) == [0, 1]
    assert list(frame["x"]) == [4, 5]
    if version > 1:
        # The writer reopens a file without labels with 0 rows, not the
        # columns' 2: append refuses rather than write a column of a length
        # the file's columns do not have.
        before = file_bytes(path)
        for data in ({"y": np.array([1, 2], dtype=np.int32)}, {"y": np.array([], dtype=np.int32)}):
            with pytest.raises(strov.ValueError, match="reopens it with 0 rows .it has no row labels."):
                strov.append(path, data)
            assert file_bytes(path) == before


@pytest.mark.parametrize("version, entries", [
    (3, [("STROV", "name", "m", None), ("STROV", "provider", "Wendrake", None), ("STROV", "version", "3", None),
         ("STROV", "minor_version", "2", None)]),
    (2, [(1, "name", "m"), (1, "provider", "Wendrake"), (1, "version", "2"), (1, "Row Label Header", "row")]),
    (1, [("name", "m", None), ("provider", "Wendrake", None), ("version", "1.0", None),
         ("Row Label Header", "row", None)]),
])
def test_metadata_as_stored(path, version, entries):
    strov.write(path, {"x": [1]}, name="m", version=version)
    assert strov.read(path).metadata[:len(entries)] == entries
    assert strov.read(path).metadata == query(path, "SELECT * FROM meta_data")


@pytest.mark.parametrize("version", [3, 2, 1])
def test_empty_dataset(path, version):
    strov.write(path, {"b": np.array([], dtype=bool), "i": np.array([], dtype=np.int32),
                       "f": np.array([], dtype=np.float32), "d": np.array([]), "s": np.array([], dtype=object)},
                version=version)
    assert [len(bytes(r[0])) for r in query(path, "SELECT data FROM col_data")] == [0] * 5
    ds = strov.read(path)
    assert ds.rows == 0 and ds.labels in ([], None)
    frame = ds.to_pandas()
    assert frame.shape == (0, 5) and list(frame.dtypes.astype(str)) == ["bool", "int32", "float32", "float64", "object"]
    assert [ds[n].kind for n in "bifds"] == ["bool", "int32", "float32" if version > 1 else "double", "double", "string"]


@pytest.mark.parametrize("version", [3, 2])
def test_append(path, version):
    strov.write(path, pd.DataFrame({"a": [1, 2, 3]}, index=pd.Index(["x", "y", "z"], name="k")), version=version)
    strov.append(path, {"b": np.array([0.5, np.nan, 2.0]), "c": ["u", "v", None], "d": np.array([True] * 3)})
    strov.append(path, pd.DataFrame({"e": np.array([1, 2, 3], dtype=np.float32)}))
    ds = strov.read(path)
    assert ds.column_names == ["a", "b", "c", "d", "e"]
    assert ds.labels == ["x", "y", "z"] and ds.label_header == "k"
    frame = ds.to_pandas()
    assert frame["b"].isna().tolist() == [False, True, False]
    assert frame["c"].tolist()[:2] == ["u", "v"] and pd.isna(frame["c"].tolist()[2])
    assert frame["e"].dtype == np.float32 and frame["d"].all()


APPEND_REFUSED = [
    ("a column too short", 3, {"b": [1, 2]}, "the columns have 2 rows; .* has 3"),
    ("a column too long", 2, {"b": [1, 2, 3, 4]}, "the columns have 4 rows; .* has 3"),
    ("a name the file has", 3, {"a": [1, 2, 3]}, "already has a column 'a'"),
    ("a kind no version stores", 2, {"b": np.array([1j, 2j, 3j])}, "cannot be stored"),
    ("a version-1 file", 1, {"b": [1, 2, 3]}, "version-1 files cannot be appended to"),
]


@pytest.mark.parametrize("case, version, data, message", APPEND_REFUSED, ids=[a[0] for a in APPEND_REFUSED])
def test_append_refused_leaves_the_file_unchanged(path, case, version, data, message):
    strov.write(path, {"a": [1, 2, 3]}, version=version)
    before = file_bytes(path)
    with pytest.raises(strov.Error, match=message):
        strov.append(path, data)
    assert file_bytes(path) == before


def _set_column(path, column_id, data):
    db = sqlite3.connect(path)
    db.execute("UPDATE col_data SET data = ? WHERE id = ?", (data, column_id))
    db.commit()
    db.close()


def _short_blob(path):
    _set_column(path, 1, b"\x01\x00\x00")


def _code_past_table(path):
    _set_column(path, 2, np.array([0, 5, 1], dtype="<i4").tobytes())


def _random_bytes(path):
    with open(path, "wb") as f:
        f.write(np.random.default_rng(14).bytes(8192))


def _sqlite_but_no_dataset(path):
    db = sqlite3.connect(path)
    db.execute("DROP TABLE col_data")
    db.commit()
    db.close()


def _empty_file(path):
    open(path, "wb").close()


# (case, spoil, what the reader's message says)
HOSTILE = [("a short blob", _short_blob, 'column 1 "i": data is 3 bytes, 12 expected for 3 rows'),
           ("a code past the table", _code_past_table, "code 5 is outside its table of 2 strings"),
           ("random bytes", _random_bytes, "not a database"),
           ("no col_data table", _sqlite_but_no_dataset, "missing table col_data"),
           ("an empty file", _empty_file, "not a dataset file")]


@pytest.mark.parametrize("version", [3, 2, 1])
@pytest.mark.parametrize("case, spoil, message", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_files_raise_error(path, version, case, spoil, message):
    strov.write(path, {"i": np.array([1, 2, 3], dtype=np.int32), "s": ["a", "b", "a"]}, version=version)
    spoil(path)
    with pytest.raises(strov.Error) as raised:
        strov.read(path)
    assert str(raised.value).startswith(path + ": ") and message in str(raised.value)


def test_a_missing_file_raises_error(tmp_path):
    with pytest.raises(strov.Error, match="absent.strov"):
        strov.read(str(tmp_path / "absent.strov"))


CSV = ("id,flag,count,ratio,grade,city\n"
       "a,true,1,0.5,A,Zürich\n"
       "b,false,,1.25,B,Genève\n"
       "c,true,-3,,A,東京\n"
       "d,false,7,2,C,Basel\n"
       "e,true,0,-1e3,A,Bern\n")


@pytest.mark.parametrize("version", [3, 2, 1])
def test_a_file_written_by_the_tool_read_by_python(tmp_path, tool, version):
    source = tmp_path / "Städte.csv"
    source.write_text(CSV, encoding="utf-8")
    path = str(tmp_path / "tool.strov")
    subprocess.run([tool, "import", "--format", str(version), "--labels", "id", str(source), path], check=True,
                   capture_output=True)
    ds = strov.read(path)
    assert (ds.version, ds.rows, ds.name) == (version, 5, "Städte")
    assert [(n, ds[n].kind) for n in ds.column_names] == [
        ("flag", "bool"), ("count", "int32"), ("ratio", "double"), ("grade", "str4"), ("city", "string")]
    expected = pd.DataFrame({
        "flag": [True, False, True, False, True],
        "count": pd.array([1, None, -3, 7, 0], dtype="Int32"),
        "ratio": [0.5, 1.25, np.nan, 2.0, -1000.0],
        "grade": pd.Categorical(["A", "B", "A", "C", "A"], categories=["A", "B", "C"]),
        "city": pd.Categorical(["Zürich", "Genève", "東京", "Basel", "Bern"],
                               categories=["Zürich", "Genève", "東京", "Basel", "Bern"]),
    }, index=pd.Index(list("abcde"), name="id"))
    pd.testing.assert_frame_equal(ds.to_pandas(), expected)


@pytest.mark.parametrize("version", [3, 2, 1])
def test_a_file_written_by_python_verified_by_the_tool(path, tool, version):
    strov.write(path, pd.DataFrame({
        "b": np.array(NINE_FLAGS[:5]), "i": pd.array([1, None, 3, 4, 5], dtype="Int32"),
        "f": np.array([1, np.nan, 3, 4, 5], dtype=np.float32), "d": [0.5, None, 1.5, 2.5, 3.5],
        "s": ["ä", None, "b", "c", "ä"]}, index=pd.Index(list("vwxyz"), name="Kennung")), version=version)
    if version > 1:  # a second run: the digests are chained
        strov.append(path, {"appended": np.arange(5, dtype=np.int32)})
    result = subprocess.run([tool, "verify", path], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "problem" not in result.stdout


@pytest.mark.parametrize("version", [3, 2, 1])
def test_python_writes_what_the_tool_writes(tmp_path, tool, version):
    """The same calls give the same file: the tool's import and strov.write of
    the same table agree in every table but the creation time and the tool's
    own entry (how the CSV wrote its cells)."""
    source = tmp_path / "same.csv"
    source.write_text("flag,count,ratio,city\ntrue,1,0.5,e\nfalse,,1.5,d\ntrue,3,,c\nfalse,4,2,b\ntrue,5,3,a\n")
    by_tool = str(tmp_path / "tool.strov")
    by_python = str(tmp_path / "python.strov")
    subprocess.run([tool, "import", "--format", str(version), str(source), by_tool], check=True,
                   capture_output=True)
    strov.write(by_python, {
        "flag": np.array([True, False, True, False, True]),
        "count": [1, None, 3, 4, 5],
        "ratio": [0.5, 1.5, None, 2.0, 3.0],
        "city": pd.Categorical(list("edcba"), categories=list("edcba")),
    }, name="same", version=version)
    for sql in ("SELECT * FROM col_data", "SELECT * FROM row_data",
                "SELECT * FROM meta_data WHERE name NOT IN ('create_time', 'pandas', 'strov_tool')",
                "SELECT type, name, tbl_name, sql FROM sqlite_master"):
        assert query(by_python, sql) == query(by_tool, sql), sql
    # strov.write adds one entry: the description of the frame's pandas types.
    assert query(by_tool, "SELECT COUNT(*) FROM meta_data WHERE name = 'pandas'") == [(0,)]
    assert len(query(by_python, "SELECT value FROM meta_data WHERE name = 'pandas'")) == 1
