"""Fixtures: the package from this checkout, the checkout's tool, and
reading a written file back through SQLite."""

import sqlite3
import sys
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
CHECKOUT = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))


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
