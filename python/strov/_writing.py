"""strov.write, strov.append and strov.recover: every check runs before
the library is called, so a refused call leaves the file as it was."""

import os
import sqlite3
import urllib.parse

from . import _description, _preparing, _writer_calls
from ._pandas import pd
from ._errors import (ERROR_HOT_JOURNAL, Error, TypeError, ValueError, checked_path, os_error,
                      write_errno)

# The dataset entries each version writes itself, and the package's own:
# metadata= may not give them.
_OWN_ENTRIES = {
    3: {"name", "provider", "version", "minor_version", "create_time", "row_label_header",
        "row_label_max_char_width"},
    2: {"name", "provider", "version", "Row Label Header", "ColNameMD5", "RowLabelMD5"},
    1: {"name", "provider", "version", "Row Label Header"},
}
# Entry names other writers of this project give meaning to: the tool's
# own, and the package's.
_RESERVED_ENTRIES = {_description.ENTRY, "strov_tool"}


def _reserved(name):
    return name in _RESERVED_ENTRIES or name.startswith("strov_")


def _entries(metadata, version):
    """(name, value) UTF-8 bytes of the metadata= entries, checked."""
    if metadata is None:
        return []
    if not hasattr(metadata, "items"):
        raise TypeError("metadata must be a dict of str to str, not %s" % type(metadata).__name__)
    entries = []
    for name, value in metadata.items():
        if not isinstance(name, str):
            raise TypeError("metadata names must be str; %r is %s" % (name, type(name).__name__))
        if name in _OWN_ENTRIES[version] or _reserved(name):
            raise ValueError("metadata entry %r is one strov writes itself" % name)
        if not isinstance(value, str):
            raise TypeError("metadata entry %r: the value must be a str, not %s" % (name, type(value).__name__))
        entries.append((_preparing.encode(name, "the metadata name"),
                        _preparing.encode(value, "the value of metadata entry %r:" % name)))
    return entries


def write(path, data, *, labels=None, label_header=None, name=None, version=3, metadata=None):
    """Writes data (a DataFrame, or a dict of name to numpy array, list or
    Series) as a new dataset file of version 3, 2 or 1 at path, replacing
    any file there.

    labels: the rows' label texts (default: the index as text, or the row
    numbers 1 to N for a RangeIndex); label_header: their header (default
    the index's name, else "row"); name: the dataset's name (default the
    file name without its extension); metadata: a dict of str to str, one
    dataset entry each (Dataset.attrs gives them back).

    Beside them, one entry named "pandas" describes the frame's pandas types
    and index, so that to_pandas gives the same frame back; other readers
    ignore it. Raises strov.Error (strov.ValueError or strov.TypeError for
    an argument), before the file is touched, for anything the format
    cannot hold; a failure while writing leaves no file behind."""
    path = checked_path(path)
    if isinstance(version, bool) or version not in (1, 2, 3):
        raise ValueError("version must be 1, 2 or 3, not %r" % (version,))
    rows, columns, index = _preparing.prepare(data, version)
    if not columns and index is None and labels is not None:
        rows = len(labels)  # a dict without columns: the labels give the rows
    if rows > 2 ** 31 - 1:
        raise ValueError("%d rows are more than a dataset file holds" % rows)
    header = label_header if label_header is not None else _preparing.default_header(labels, index)
    described_index = _description.index(index, labels, header, rows)
    texts = _preparing.label_texts(labels, index, rows)
    raw_header = _preparing.encode(header, "the label header")
    raw_name = _preparing.encode(name if name is not None else _preparing.default_name(path), "the dataset name")
    pointers = _preparing.TextPointers(texts, "the labels")
    entries = _entries(metadata, version)
    description = _description.text(
        getattr(data, "columns", None), described_index,
        [(c.name.decode("utf-8", "surrogateescape"), c.pandas) for c in columns])
    entries.append((_description.ENTRY.encode(), description.encode("utf-8", "surrogateescape")))

    run = _writer_calls.Run(version)
    try:
        run.start(path, raw_name, rows)
    except Error as e:
        raise _os_error_of(e, path, existing=False) from None
    try:
        for column in columns:
            run.add_column(column)
        run.add_labels(raw_header, pointers.pointers)
        run.add_metadata(entries)
        run.end()
    except BaseException:
        run.abandon()
        _remove_new_file(path)
        raise


def _os_error_of(error, path, existing):
    """error, or the strov.OSError subclass that fits when the file system
    keeps the writer from the path."""
    number = write_errno(path, existing)
    if number is None:
        return error
    return os_error(str(error), number, os.fsdecode(path))


def _sqlite_uri(path, mode):
    # Quoted as bytes: a path that is not UTF-8 keeps its own bytes.
    return "file:%s?mode=%s" % (urllib.parse.quote(os.fsencode(os.path.abspath(path))), mode)


def _writer_rows(path, version):
    """The row count the writer library gives the file when it reopens it:
    the largest id of row_data for version 3 (0 when it is empty), its rows
    for version 2. Read-only; None when it cannot be read."""
    query = "SELECT MAX(id) FROM row_data;" if version == 3 else "SELECT COUNT(*) FROM row_data;"
    try:
        db = sqlite3.connect(_sqlite_uri(path, "ro"), uri=True)
    except sqlite3.Error:
        return None
    try:
        value = db.execute(query).fetchone()[0]
    except sqlite3.Error:
        return None
    finally:
        db.close()
    return int(value) if value is not None else 0


def _as_data(data):
    """A Series becomes a frame of its one column."""
    if isinstance(data, pd.Series):
        if not isinstance(data.name, str):
            raise TypeError("a Series to append needs a str name (its column's), not %r" % (data.name,))
        return data.to_frame()
    return data


def _lined_up(data, file_labels, path):
    """data with its rows in the file's label order, when its index holds
    labels (anything but a RangeIndex); refuses labels that differ, are
    missing or repeat, naming the first."""
    index = getattr(data, "index", None)
    if not isinstance(data, pd.DataFrame) or isinstance(index, pd.RangeIndex):
        return data
    if file_labels is None:
        raise ValueError("the frame's index holds labels, but %s has no row labels to line its rows up by"
                         % os.fsdecode(path))
    if len(index) != len(file_labels):
        return data  # refused for its length
    texts = _preparing.label_texts(None, index, len(index))
    if texts == file_labels:
        return data
    where = os.fsdecode(path)
    given = pd.Index(texts, dtype=object)
    repeated = given.duplicated()
    if repeated.any():
        raise ValueError("the frame's label %r appears twice; each of %s's rows needs one"
                         % (texts[int(repeated.argmax())], where))
    stored = pd.Index(file_labels, dtype=object)
    if stored.duplicated().any():
        raise ValueError("%s's label %r appears twice, so the frame's rows cannot be lined up by label; append "
                         "with a RangeIndex to add them in the file's order"
                         % (where, file_labels[int(stored.duplicated().argmax())]))
    unknown = ~given.isin(stored)
    if unknown.any():
        raise ValueError("the frame's label %r is not one of %s's" % (texts[int(unknown.argmax())], where))
    order = given.get_indexer(stored)
    if (order < 0).any():
        raise ValueError("%s's label %r is not in the frame" % (where, file_labels[int((order < 0).argmax())]))
    return data.iloc[order]


def append(path, data):
    """Adds the columns of data (a DataFrame, a named Series or a dict, as
    for write) to the version-3 or version-2 file at path; each must have a
    name the file does not have yet. A frame or Series indexed by labels is
    lined up with the file's labels (in any order; each label once); an
    array, a list or a RangeIndex appends by position. Raises strov.Error,
    with the file unchanged, for anything refused."""
    from . import _reading  # the reader is needed for the row count and names only

    path = checked_path(path)
    data = _as_data(data)
    with _reading.open(path) as existing:
        version, rows_in_file = existing.version, existing.rows
        names = set(existing.column_names)
        described = existing.attrs.get(_description.ENTRY)
        lines_up = hasattr(data, "index") and not isinstance(data.index, pd.RangeIndex)
        file_labels = existing.labels if lines_up else None
    where = os.fsdecode(path)
    if version == 1:
        raise ValueError("%s is a version-1 file; version-1 files cannot be appended to" % where)
    if lines_up:
        data = _lined_up(data, file_labels, path)
    rows, columns, _ = _preparing.prepare(data, version)
    writer_rows = _writer_rows(path, version)
    if writer_rows is None:
        raise Error("%s: cannot read its row count" % where)
    if columns and (writer_rows != rows or rows_in_file != rows):
        if writer_rows != rows_in_file:
            raise ValueError("%s holds columns of %d rows, but its writer reopens it with %d rows (%s); columns "
                             "appended to it would not line up, so none is appended"
                             % (where, rows_in_file, writer_rows,
                                "it has no row labels" if writer_rows == 0 else "the number of its row labels"))
        raise ValueError("the columns have %d rows; %s has %d, and every column must have them all"
                         % (rows, where, writer_rows))
    for column in columns:
        name = column.name.decode("utf-8", "surrogateescape")
        if name in names:
            raise ValueError("%s already has a column %r" % (where, name))
    # A file strov.write wrote describes the appended columns too.
    replaced = _description.with_columns(described, [
        (c.name.decode("utf-8", "surrogateescape"), c.pandas) for c in columns]) if described else None

    run = _writer_calls.Run(version)
    try:
        run.reopen(path)
    except Error as e:
        raise _os_error_of(e, path, existing=True) from None
    try:
        for column in columns:
            run.add_column(column)
        if replaced is not None and columns:
            run.replace_metadata(_description.ENTRY.encode(), replaced.encode("utf-8", "surrogateescape"))
        run.end(new_file=False)
    except BaseException:
        run.abandon(new_file=False)
        _roll_back_if_unfinished(path)
        raise


def _remove_new_file(path):
    """Removes the file a failed write made, and what SQLite kept beside it."""
    for suffix in ("", "-journal", "-wal", "-shm"):
        try:
            os.remove(os.fsdecode(path) + suffix)
        except OSError:
            pass


def _probe(path):
    """The Error opening path raises, or None when it opens."""
    from . import _reading

    try:
        _reading.open(path).close()
    except Error as e:
        return e
    return None


def _roll_back_if_unfinished(path):
    # A failed rollback (a full disk) leaves the run's journal hot; undo the
    # run now, so that the file reads and appends again.
    error = _probe(path)
    if error is not None and error.code == ERROR_HOT_JOURNAL:
        try:
            _roll_back(path)
        except Error:
            pass


def _roll_back(path):
    try:
        db = sqlite3.connect(_sqlite_uri(path, "rw"), uri=True, isolation_level=None)
    except sqlite3.Error as e:
        raise Error("%s: cannot roll the unfinished run back: %s" % (os.fsdecode(path), e)) from None
    try:
        db.execute("SELECT count(*) FROM sqlite_master;").fetchall()
        # A run killed before its journal's header was written leaves a
        # journal SQLite ignores and never removes; it goes, under the
        # reserved lock, so that no run that has just begun loses its own.
        try:
            db.execute("BEGIN IMMEDIATE;")
        except sqlite3.Error:
            return
        try:
            # SQLite keeps the journal beside the file a link leads to.
            journal = os.fsdecode(os.path.realpath(path) if os.path.islink(path) else path) + "-journal"
            try:
                with open(journal, "rb") as f:
                    first = f.read(1)
                if first in (b"", b"\0") and os.path.isfile(journal):
                    os.remove(journal)
            except OSError:
                pass
        finally:
            db.execute("ROLLBACK;")
    except sqlite3.Error as e:
        raise Error("%s: cannot roll the unfinished run back: %s" % (os.fsdecode(path), e)) from None
    finally:
        db.close()


def recover(path):
    """Rolls back the unfinished run a killed writer left in the file at
    path (its hot journal restores the state before the run), as `strov
    recover` does. Returns True when a run was rolled back, False when the
    file had none. Raises strov.BusyError when another process is writing
    the file now (nothing is touched), and what strov.open raises for a
    path that cannot be opened or a file that is no dataset."""
    from . import _reading

    path = checked_path(path)
    error = _probe(path)
    if error is None:
        return False
    if error.code != ERROR_HOT_JOURNAL:
        raise error
    _roll_back(path)
    _reading.open(path).close()  # what is left must read
    return True
