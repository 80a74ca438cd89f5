"""strov.write and strov.append: every check runs before the library is
called, so a refused call leaves the file as it was."""

import os

from . import _columns, _description, _writers
from ._errors import Error

# The dataset entries each version writes itself, and the package's own:
# metadata= may not give them.
_OWN_ENTRIES = {
    3: {"name", "provider", "version", "minor_version", "create_time", "row_label_header",
        "row_label_max_char_width"},
    2: {"name", "provider", "version", "Row Label Header", "ColNameMD5", "RowLabelMD5"},
    1: {"name", "provider", "version", "Row Label Header"},
}


def _entries(metadata, version):
    """(name, value) UTF-8 bytes of the metadata= entries, checked."""
    if metadata is None:
        return []
    if not hasattr(metadata, "items"):
        raise Error("metadata must be a dict of str to str, not %s" % type(metadata).__name__)
    entries = []
    for name, value in metadata.items():
        if not isinstance(name, str):
            raise Error("metadata names must be str; %r is %s" % (name, type(name).__name__))
        if name in _OWN_ENTRIES[version] or name == _description.ENTRY:
            raise Error("metadata entry %r is one strov writes itself" % name)
        if not isinstance(value, str):
            raise Error("metadata entry %r: the value must be a str, not %s" % (name, type(value).__name__))
        entries.append((_columns.encode(name, "the metadata name"),
                        _columns.encode(value, "the value of metadata entry %r:" % name)))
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
    ignore it. Raises strov.Error, before the file is touched, for anything
    the format cannot hold."""
    if version not in (1, 2, 3):
        raise Error("version must be 1, 2 or 3, not %r" % (version,))
    rows, columns, index = _columns.prepare(data, version)
    if not columns and index is None and labels is not None:
        rows = len(labels)  # a dict without columns: the labels give the rows
    if rows > 2 ** 31 - 1:
        raise Error("%d rows are more than a dataset file holds" % rows)
    texts = _columns.label_texts(labels, index, rows)
    header = label_header if label_header is not None else _columns.default_header(labels, index)
    raw_header = _columns.encode(header, "the label header")
    raw_name = _columns.encode(name if name is not None else _columns.default_name(path), "the dataset name")
    pointers = _columns.TextPointers(texts, "the labels")
    entries = _entries(metadata, version)
    description = _description.text(
        getattr(data, "columns", None), _description.index(index, labels, header, rows),
        [(c.name.decode("utf-8", "surrogateescape"), c.pandas) for c in columns])
    entries.append((_description.ENTRY.encode(), description.encode("utf-8", "surrogateescape")))

    run = _writers.Run(version)
    run.start(path, raw_name, rows)
    try:
        for column in columns:
            run.add_column(column)
        run.add_labels(raw_header, pointers.pointers)
        run.add_metadata(entries)
    except BaseException:
        run.abandon()
        _remove(path)
        raise
    run.end()


def append(path, data):
    """Adds the columns of data (a DataFrame or a dict, as for write) to the
    version-3 or version-2 file at path; each must have the file's row
    count and a name the file does not have yet. Raises strov.Error, with
    the file unchanged, for anything refused."""
    from . import _reading  # the reader is needed for the row count and names only

    with _reading.open(path) as existing:
        version, rows_in_file = existing.version, existing.rows
        names = set(existing.column_names)
        described = existing.attrs.get(_description.ENTRY)
    if version == 1:
        raise Error("%s is a version-1 file; version-1 files cannot be appended to" % os.fsdecode(path))
    rows, columns, _ = _columns.prepare(data, version)
    if columns and rows != rows_in_file:
        raise Error("the columns have %d rows; %s has %d, and every column must have them all"
                    % (rows, os.fsdecode(path), rows_in_file))
    for column in columns:
        name = column.name.decode("utf-8", "surrogateescape")
        if name in names:
            raise Error("%s already has a column %r" % (os.fsdecode(path), name))
    # A file strov.write wrote describes the appended columns too.
    replaced = _description.with_columns(described, [
        (c.name.decode("utf-8", "surrogateescape"), c.pandas) for c in columns]) if described else None

    run = _writers.Run(version)
    run.reopen(path)
    try:
        for column in columns:
            run.add_column(column)
        if replaced is not None and columns:
            run.replace_metadata(_description.ENTRY.encode(), replaced.encode("utf-8", "surrogateescape"))
    except BaseException:
        run.abandon(new_file=False)
        raise
    run.end(new_file=False)


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass
