"""The exception classes: each reader result code, the OS failures as
OSError subclasses, out of memory, a lazy Dataset used after its file was
closed."""

import errno
import os
import sqlite3
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import strov
from strov import _errors
from conftest import PYTHON_DIR


@pytest.fixture
def dataset(path):
    strov.write(path, {"i": np.array([1, 2, 3], dtype=np.int32), "s": ["a", "b", "a"]})
    return path


def _a_file_through_a_file(tmp_path):
    (tmp_path / "plain").write_bytes(b"x")
    return str(tmp_path / "plain" / "data.strov")


# (case, path maker, OSError subclass, errno)
OPEN_FAILURES = [
    ("missing", lambda t: str(t / "absent.strov"), FileNotFoundError, errno.ENOENT),
    ("a directory", lambda t: str(t), IsADirectoryError, errno.EISDIR),
    ("below a file", _a_file_through_a_file, NotADirectoryError, errno.ENOTDIR),
]


@pytest.mark.parametrize("how", ["read", "open"])
@pytest.mark.parametrize("case, make, builtin, number", OPEN_FAILURES, ids=[o[0] for o in OPEN_FAILURES])
def test_open_failures_are_os_errors(tmp_path, how, case, make, builtin, number):
    path = make(tmp_path)
    with pytest.raises(builtin) as raised:
        strov.read(path) if how == "read" else strov.open(path)
    error = raised.value
    assert isinstance(error, strov.Error) and isinstance(error, OSError)
    assert (error.code, error.errno, error.filename) == (_errors.ERROR_OPEN, number, path)
    assert str(error).startswith(path + ": ")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads a file whatever its mode")
def test_an_unreadable_file_is_a_permission_error(dataset):
    os.chmod(dataset, 0)
    try:
        with pytest.raises(PermissionError) as raised:
            strov.read(dataset)
    finally:
        os.chmod(dataset, 0o644)
    assert isinstance(raised.value, strov.Error) and raised.value.errno == errno.EACCES


@pytest.mark.parametrize("number, builtin", [(errno.EACCES, PermissionError), (errno.ENOENT, FileNotFoundError),
                                             (errno.ELOOP, OSError), (None, OSError)])
def test_os_errors_by_errno(number, builtin):
    # The open probe's errno picks the class; root cannot meet EACCES above.
    error = _errors.os_error("p: cannot be opened", number, "p", _errors.ERROR_OPEN)
    assert type(error) is getattr(strov, builtin.__name__)
    assert isinstance(error, builtin) and isinstance(error, strov.Error)
    assert (str(error), error.code) == ("p: cannot be opened", _errors.ERROR_OPEN)


def _random_bytes(path):
    with open(path, "wb") as f:
        f.write(np.random.default_rng(3).bytes(8192))


def _another_sqlite_file(path):
    os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE t (x)")
    db.commit()
    db.close()


def _a_code_past_the_table(path):
    db = sqlite3.connect(path)
    db.execute("UPDATE col_data SET data = ? WHERE name = 's'", (np.array([0, 5, 1], dtype="<i4").tobytes(),))
    db.commit()
    db.close()


def _a_refused_schema(path):
    db = sqlite3.connect(path)
    db.execute("CREATE INDEX partial ON col_data (name) WHERE id > 0")
    db.commit()
    db.close()


def _a_hot_journal(path):
    with open(path + "-journal", "wb") as f:
        f.write(b"\xd9\xd5\x05\xf9\x20\xa1\x63\xd7" + bytes(504))


# (case, spoil, class, code, what the message says)
FILE_FAILURES = [
    ("random bytes", _random_bytes, strov.InvalidDatasetError, _errors.ERROR_NOT_DATASET, "not a database"),
    ("another SQLite file", _another_sqlite_file, strov.InvalidDatasetError, _errors.ERROR_NOT_DATASET, ""),
    ("a code past the table", _a_code_past_the_table, strov.InvalidDatasetError, _errors.ERROR_CORRUPT,
     "code 5 is outside its table of 2 strings"),
    ("a refused schema", _a_refused_schema, strov.InvalidDatasetError, _errors.ERROR_CORRUPT, ""),
    ("a hot journal", _a_hot_journal, strov.UnfinishedRunError, _errors.ERROR_HOT_JOURNAL, "unfinished run"),
]


@pytest.mark.parametrize("case, spoil, cls, code, message", FILE_FAILURES, ids=[f[0] for f in FILE_FAILURES])
def test_files_that_cannot_be_read(dataset, case, spoil, cls, code, message):
    spoil(dataset)
    with pytest.raises(cls) as raised:
        strov.read(dataset).to_pandas()
    assert type(raised.value) is cls and raised.value.code == code
    assert str(raised.value).startswith(dataset + ": ") and message in str(raised.value)


def test_out_of_memory_is_a_memory_error(tmp_path):
    """A string table of 16 million empty strings read with 24 MiB of
    address space to spare: the reader runs out of memory, and says so."""
    path = str(tmp_path / "big.strov")
    strov.write(path, {"s": ["a", "b"]})
    db = sqlite3.connect(path)
    db.execute("UPDATE col_data SET string_values = zeroblob(16000000)")
    db.commit()
    db.close()
    script = """
import resource, sys
import numpy, pandas, strov
size = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024 + (%d << 20)
resource.setrlimit(resource.RLIMIT_AS, (size, size))
try:
    with strov.open(%r) as ds:
        ds["s"][0:2]
except MemoryError as e:
    print(type(e).__mro__[1].__name__, e.code, e)
else:
    print("read")
"""
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    for spare, printed in [(24, "Error 7 %s: out of memory" % path), (1024, "read")]:
        result = subprocess.run([sys.executable, "-c", script % (spare, path)], env=environment,
                                capture_output=True, text=True, timeout=120)
        assert result.stdout.strip() == printed, result.stderr


OTHER_CODES = [
    (_errors.ERROR_RANGE, IndexError), (_errors.ERROR_MISUSE, ValueError), (_errors.ERROR_NOMEM, MemoryError),
    (_errors.ERROR_BUDGET, strov.InvalidDatasetError), (_errors.NOT_CHECKED, strov.Error),
    (42, strov.Error),  # a code of a newer library
]


@pytest.mark.parametrize("code, cls", OTHER_CODES, ids=[str(c[0]) for c in OTHER_CODES])
def test_every_result_code_has_a_class(code, cls):
    error = _errors.reader_error(code, "p: what happened")
    assert isinstance(error, cls) and isinstance(error, strov.Error)
    assert (error.code, str(error)) == (code, "p: what happened")


def test_a_lazy_dataset_after_close(dataset):
    with strov.open(dataset) as ds:
        column = ds["s"]
        assert list(column[0:2]) == ["a", "b"]
    assert ds.closed
    # What the open read stays; reading from the file is refused.
    assert (ds.rows, ds.column_names, ds.attrs["name"], column.kind) == (3, ["i", "s"], "data", "string")
    for use in (lambda: ds.to_pandas(), lambda: ds.labels, lambda: column[0:1], lambda: ds["i"].values,
                lambda: column.strings, lambda: column[0]):
        with pytest.raises(strov.ClosedDatasetError, match="the dataset was closed") as raised:
            use()
        assert isinstance(raised.value, ValueError)
    ds.close()  # a second close does nothing


def test_a_dataset_from_read_holds_what_it_read(dataset):
    ds = strov.read(dataset)
    assert ds.closed
    assert list(ds["s"][1:3]) == ["b", "a"] and ds.labels == ["1", "2", "3"]
    assert list(ds.to_pandas()["i"]) == [1, 2, 3]


def test_a_library_older_than_the_package_is_named(monkeypatch):
    from strov import _library, _reader_calls
    signatures = dict(_reader_calls.SIGNATURES, strov_no_such_export=(None, []))
    with pytest.raises(strov.Error, match="libstrovread.so .* has no export strov_no_such_export"):
        _library.bind(_reader_calls.READER_FILE, signatures)


def _read_in_worker(path):
    return strov.read(path)


def test_errors_pickle_as_themselves_from_a_worker_process(tmp_path):
    import concurrent.futures
    import pickle

    missing = str(tmp_path / "absent.strov")
    with concurrent.futures.ProcessPoolExecutor(1) as pool:
        with pytest.raises(strov.FileNotFoundError) as raised:
            pool.submit(_read_in_worker, missing).result()
    error = raised.value
    assert (error.errno, error.filename, error.code) == (errno.ENOENT, missing, _errors.ERROR_OPEN)
    assert str(error).startswith(missing + ": ")
    assert isinstance(error, FileNotFoundError) and isinstance(error, strov.Error)
    for made in (strov.ValueError("v"), strov.InvalidDatasetError("i", 3), strov.BusyError("b", 10),
                 strov.ColumnNotFoundError("c"), strov.ClosedDatasetError("d"),
                 _errors.os_error("p: x", errno.EISDIR, "p", 1)):
        back = pickle.loads(pickle.dumps(made))
        assert type(back) is type(made) and (str(back), back.code) == (str(made), made.code)
        assert type(back).__module__ == "strov" and getattr(strov, type(back).__name__) is type(back)


def test_every_reader_code_has_its_class():
    header = (PYTHON_DIR.parent / "strovread" / "strovread.h").read_text()
    import re
    codes = {name: int(value) for name, value in re.findall(r"#define STROV_(\w+) (\d+)", header)
             if name.startswith(("ERROR_", "OK", "NOT_CHECKED"))}
    assert {getattr(_errors, name) for name in codes} == set(codes.values()) and len(codes) == 11
    for name, code in codes.items():
        assert getattr(_errors, name) == code
    expected = {"ERROR_NOT_DATASET": strov.InvalidDatasetError, "ERROR_CORRUPT": strov.InvalidDatasetError,
                "ERROR_HOT_JOURNAL": strov.UnfinishedRunError, "ERROR_BUDGET": strov.InvalidDatasetError,
                "ERROR_RANGE": strov.IndexError, "ERROR_NOMEM": strov.MemoryError, "ERROR_MISUSE": strov.ValueError,
                "NOT_CHECKED": strov.Error, "ERROR_BUSY": strov.BusyError}
    for name, cls in expected.items():
        assert type(_errors.reader_error(codes[name], "m")) is cls
    assert isinstance(_errors.reader_error(codes["ERROR_OPEN"], "m"), strov.OSError)


def test_star_import_keeps_the_builtins():
    names = {}
    exec("from strov import *", names)
    assert not {"open", "ValueError", "TypeError", "OSError", "FileNotFoundError"} & set(names)


ARGUMENT_ERRORS = [
    ("version 4", lambda p: strov.write(p, {"a": [1]}, version=4), ValueError),
    ("a metadata value not str", lambda p: strov.write(p, {"a": [1]}, metadata={"m": 1}), TypeError),
    ("metadata not a dict", lambda p: strov.write(p, {"a": [1]}, metadata=[1]), TypeError),
    ("a reserved metadata name", lambda p: strov.write(p, {"a": [1]}, metadata={"pandas": "x"}), ValueError),
    ("an int64 too big", lambda p: strov.write(p, {"a": np.array([2 ** 60])}), ValueError),
    ("a column name not str", lambda p: strov.write(p, pd.DataFrame({1: [1]})), TypeError),
    ("data not a table", lambda p: strov.write(p, [1]), TypeError),
    ("rows not a slice", lambda p: strov.read(p, rows=3), TypeError),
]


@pytest.mark.parametrize("case, call, builtin", ARGUMENT_ERRORS, ids=[c[0] for c in ARGUMENT_ERRORS])
def test_bad_arguments_raise_the_builtin_class_too(dataset, case, call, builtin):
    with pytest.raises(builtin) as raised:
        call(dataset)
    assert isinstance(raised.value, strov.Error)


def test_append_errors_are_value_errors(dataset):
    with pytest.raises(strov.ValueError, match="the columns have 2 rows"):
        strov.append(dataset, {"x": [1, 2]})
    with pytest.raises(strov.ValueError, match="already has a column 'i'"):
        strov.append(dataset, {"i": [1, 2, 3]})


def _writable_but_not_for_us(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    os.chmod(folder, 0o500)
    return str(folder / "data.strov")


WRITE_FAILURES = [
    ("a missing folder", lambda t: str(t / "absent" / "data.strov"), FileNotFoundError, errno.ENOENT),
    ("a directory", lambda t: str(t), IsADirectoryError, errno.EISDIR),
    ("below a file", _a_file_through_a_file, NotADirectoryError, errno.ENOTDIR),
]
if os.geteuid() != 0:
    WRITE_FAILURES.append(("a folder not ours", _writable_but_not_for_us, PermissionError, errno.EACCES))


@pytest.mark.parametrize("case, make, builtin, number", WRITE_FAILURES, ids=[w[0] for w in WRITE_FAILURES])
@pytest.mark.parametrize("version", [3, 2, 1])
def test_write_failures_are_os_errors(tmp_path, case, make, builtin, number, version):
    target = make(tmp_path)
    with pytest.raises(builtin) as raised:
        strov.write(target, {"a": [1]}, version=version)
    error = raised.value
    assert isinstance(error, strov.OSError) and (error.errno, error.filename) == (number, target)
    assert "cannot create" in str(error)


PATH_REFUSALS = [
    ("read", lambda p: strov.read(p)), ("open", lambda p: strov.open(p)), ("recover", lambda p: strov.recover(p)),
    ("write", lambda p: strov.write(p, {"a": [1]})), ("append", lambda p: strov.append(p, {"a": [1]})),
    ("read_dask", lambda p: strov.read_dask([p])),
]


@pytest.mark.parametrize("call", [c[1] for c in PATH_REFUSALS], ids=[c[0] for c in PATH_REFUSALS])
def test_paths_of_the_wrong_type_or_with_nul(tmp_path, call):
    with pytest.raises(strov.TypeError, match="a path must be a str, bytes or os.PathLike, not int"):
        call(3)
    with pytest.raises(strov.ValueError, match="holds a NUL character"):
        call(str(tmp_path / "a\0b"))
    assert os.listdir(tmp_path) == []
