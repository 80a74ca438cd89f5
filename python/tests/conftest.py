"""Fixtures: the package from this checkout, the checkout's tool, and
reading a written file back through SQLite."""

import sqlite3
import sys
from pathlib import Path

import numpy as np
import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
CHECKOUT = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))

from strov import _preparing, _writer_calls  # noqa: E402


@pytest.fixture
def tool():
    path = CHECKOUT / "build" / "x64" / "tools" / "strov"
    if not path.is_file():
        pytest.fail("the tool is not built: %s" % path)
    return str(path)


def query(path, sql, *args):
    """All rows of sql on the file at path, through Python's own SQLite."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "data.strov")


def write_by_calls(path, version, columns, labels=None, header="row"):
    """Writes a file through the writer library as a C host does, for what
    strov.write never writes: Str4 columns, and files without labels.
    columns: (name, kind, values array, [str], format)."""
    rows = max((len(c[2]) * (4 if c[1] == "str4" else 1) for c in columns), default=len(labels or []))
    if labels is not None:
        rows = len(labels)
    run = _writer_calls.Run(version)
    run.start(path, b"calls", rows)
    for name, kind, values, strings, fmt in columns:
        run.add_column(_preparing.Prepared(name.encode(), kind, np.ascontiguousarray(values),
                                         [s.encode() for s in strings], fmt))
    if labels is not None:
        texts = _preparing.TextPointers(labels, "labels")  # holds the bytes the pointers point to
        run.add_labels(header.encode(), texts.pointers)
    run.end()
