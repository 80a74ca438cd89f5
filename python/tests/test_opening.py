"""Opening a file from Python: a path is the file of that name, whatever it
spells; what stands beside a dataset file never blocks a call or gets files
created beside it; a run another process is writing is named as such."""

import os
import re
import sqlite3
import subprocess
import sys

import numpy as np
import pytest

import strov
from conftest import PYTHON_DIR, file_bytes


def other_database(path):
    """Someone else's database, which the URI "file:other.db" would name."""
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE theirs (x)")
    db.execute("INSERT INTO theirs VALUES (1)")
    db.commit()
    db.close()


def in_child(code, *args):
    """Runs code with the package importable, bounded: a call that blocks
    shows as a timeout, not as a test that never ends."""
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    return subprocess.run([sys.executable, "-c", code, *args], env=env, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("version", [3, 2, 1])
@pytest.mark.parametrize("name", ["file:other.db", "file:x?mode=memory"])
def test_names_that_spell_uris_are_files_here(tmp_path, monkeypatch, version, name):
    monkeypatch.chdir(tmp_path)
    other_database("other.db")
    other = file_bytes("other.db")
    strov.write(name, {"a": np.array([1, 2], dtype=np.int32)}, version=version)
    assert sorted(os.listdir(".")) == sorted(["other.db", name])
    assert file_bytes("other.db") == other
    if version != 1:
        strov.append(name, {"b": np.array([3, 4], dtype=np.int32)})
    dataset = strov.read(name)
    assert dataset.version == version
    assert list(dataset.column_names) == (["a"] if version == 1 else ["a", "b"])
    assert file_bytes("other.db") == other


def test_the_reader_reads_the_file_of_that_name(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    strov.write("./file:d.strov", {"here": np.array([1], dtype=np.int32)})
    strov.write("d.strov", {"elsewhere": np.array([1], dtype=np.int32)})  # what the URI names
    assert list(strov.read("file:d.strov").column_names) == ["here"]


BLOCKING = """
import os, sys, strov
path, call = sys.argv[1], sys.argv[2]
try:
    if call == "read":
        strov.read(path)
    elif call == "append":
        strov.append(path, {"b": [1, 2]})
    else:
        strov.write(path, {"a": [1, 2]})
    print("no error")
except strov.Error as e:
    print(e)
"""


@pytest.mark.parametrize("call", ["read", "append", "write"])
@pytest.mark.parametrize("beside", ["fifo journal", "directory journal", "fifo log", "log"])
def test_what_stands_beside_a_file_never_blocks(path, call, beside):
    strov.write(path, {"a": np.array([1, 2], dtype=np.int32)})
    before = file_bytes(path)
    side = path + ("-journal" if "journal" in beside else "-wal")
    if beside.startswith("fifo"):
        os.mkfifo(side)
    elif beside.startswith("directory"):
        os.mkdir(side)
    else:
        open(side, "wb").close()
    listing = sorted(os.listdir(os.path.dirname(path)))
    result = in_child(BLOCKING, path, call)
    assert result.returncode == 0, result.stderr
    if call == "write" and beside == "log":
        # A log no run holds is a leftover: the new file replaces it with
        # the old file.
        assert result.stdout == "no error\n"
        assert not os.path.exists(side)
        return
    if call == "write":
        assert result.stdout == "cannot create %s: unable to open database file\n" % path
    elif "journal" in beside:
        assert result.stdout == "%s: its journal %s is not a regular file\n" % (path, side)
    else:
        assert result.stdout == ("%s: a write-ahead log %s lies beside it; dataset files never use one, and reading "
                                 "would create files beside it\n" % (path, side))
    assert sorted(os.listdir(os.path.dirname(path))) == listing
    assert file_bytes(path) == before


def test_a_file_in_wal_mode_is_refused_and_nothing_created(path):
    strov.write(path, {"a": np.array([1, 2], dtype=np.int32)})
    db = sqlite3.connect(path)
    assert db.execute("PRAGMA journal_mode=WAL").fetchone() == ("wal",)
    db.close()
    listing = sorted(os.listdir(os.path.dirname(path)))
    assert listing == ["data.strov"]
    for call in (strov.read, lambda p: strov.append(p, {"b": np.array([1, 2], dtype=np.int32)})):
        with pytest.raises(strov.Error, match=re.escape("the file is in WAL mode, which dataset files never use")):
            call(path)
        assert sorted(os.listdir(os.path.dirname(path))) == listing


HOLDER = """
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN")
db.execute("UPDATE meta_data SET value = 'changed'")
print("holding", flush=True)
sys.stdin.readline()
db.execute("ROLLBACK")
"""


def test_a_run_another_process_is_writing_is_named_as_such(path):
    strov.write(path, {"a": np.array([1, 2], dtype=np.int32)}, labels=["x", "y"])
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True, env=env)
    try:
        assert holder.stdout.readline() == "holding\n"
        message = "%s: another process is writing the file now; read it when its run has ended" % path
        with pytest.raises(strov.Error, match=re.escape(message)):
            strov.read(path)
        with pytest.raises(strov.Error, match=re.escape(message)):
            strov.append(path, {"b": np.array([1, 2], dtype=np.int32)})
    finally:
        holder.communicate("\n", timeout=60)
    assert list(strov.read(path).column_names) == ["a"]
