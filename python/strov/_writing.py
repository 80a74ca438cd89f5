"""strov.write and strov.append: every check runs before the library is
called, so a refused call leaves the file as it was."""

import os

from . import _columns, _writers
from ._errors import Error


def write(path, data, *, labels=None, label_header=None, name=None, version=3):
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

    run = _writers.Run(version)
    run.start(path, raw_name, rows)
    try:
        for column in columns:
            run.add_column(column)
        run.add_labels(raw_header, pointers.pointers)
    except BaseException:
        run.abandon()
        _remove(path)
        raise
    run.end()


def append(path, data):
    from . import _reading  # the reader is needed for the row count only

    existing = _reading.open_dataset(path, decode=False)
    if existing.version == 1:
        raise Error("%s is a version-1 file; version-1 files cannot be appended to" % os.fsdecode(path))
    rows, columns, _ = _columns.prepare(data, existing.version)
    if columns and rows != existing.rows:
        raise Error("the columns have %d rows; %s has %d, and every column must have them all"
                    % (rows, os.fsdecode(path), existing.rows))
    for column in columns:
        name = column.name.decode("utf-8", "surrogateescape")
        if name in existing.column_names:
            raise Error("%s already has a column %r" % (os.fsdecode(path), name))

    run = _writers.Run(existing.version)
    run.reopen(path)
    try:
        for column in columns:
            run.add_column(column)
    except BaseException:
        run.abandon(new_file=False)
        raise
    run.end(new_file=False)


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass
