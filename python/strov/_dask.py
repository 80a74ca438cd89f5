"""strov.read_dask: many dataset files as one dask DataFrame.

Each file gives one or more partitions, row ranges read through the lazy
reader in the task that needs them; the meta frame comes from a read of no
rows of the first file. Tasks are plain functions of a path and a row
range, so they pickle to distributed worker processes.
"""

import builtins
import glob
import os

from ._errors import TypeError, ValueError, checked_path, os_error
from ._pandas import pd

DEFAULT_ROWS_PER_PARTITION = 1 << 20


def _paths(paths_or_glob):
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        pattern = os.fsdecode(checked_path(paths_or_glob))
        paths = sorted(glob.glob(pattern)) if glob.has_magic(pattern) else [pattern]
        if not paths:
            raise os_error("%s: no file matches" % pattern, 2, pattern)
        return paths
    try:
        paths = [os.fsdecode(checked_path(p)) for p in paths_or_glob]
    except builtins.TypeError as e:  # not iterable
        raise TypeError("paths must be a path, a glob or a list of paths: %s" % e) from None
    if not paths:
        raise ValueError("no files given")
    return paths


def _empty(path, columns):
    """The frame of no rows of the file, and the file's row count, from one
    open."""
    from ._reading import read

    dataset = read(path, columns=columns, rows=slice(0, 0))
    return dataset.to_pandas(), dataset._file_rows


def _read_part(path, start, stop, columns=None, categories=None):
    """Rows start to stop of the file at path as a DataFrame; categories:
    the category dtypes the meta frame gives, by column, that every
    partition keeps."""
    from ._reading import read

    frame = read(path, columns=columns, rows=slice(start, stop)).to_pandas()
    for name, dtype in (categories or {}).items():
        frame[name] = frame[name].astype(dtype)
    return frame


def _kind(dtype):
    """What must agree between files: a categorical's categories may
    differ, not whether it is one or ordered."""
    if isinstance(dtype, pd.CategoricalDtype):
        return ("category", bool(dtype.ordered))
    return str(dtype)


def read_dask(paths_or_glob, columns=None, rows_per_partition=DEFAULT_ROWS_PER_PARTITION):
    """A dask.dataframe of the files (a glob such as "runs/*.strov", a path
    or a list of paths, in that order), with one partition per
    rows_per_partition rows of each file (at least one per file). columns
    picks and orders columns as for strov.read. Each file's columns, their
    order and their pandas dtypes must agree with the first file's (a
    categorical's categories may differ: the frame's categories are then
    unknown, see dask's cat.as_known); a file that does not raises
    strov.ValueError naming it. Works with dask's threaded scheduler and
    with dask.distributed workers."""
    import dask.dataframe as dd
    from dask.dataframe.utils import clear_known_categories

    if isinstance(rows_per_partition, bool) or not isinstance(rows_per_partition, int) or rows_per_partition < 1:
        raise ValueError("rows_per_partition must be a positive int, not %r" % (rows_per_partition,))
    columns = list(columns) if columns is not None else None
    paths = _paths(paths_or_glob)
    metas, file_rows = zip(*[_empty(path, columns) for path in paths])
    meta = metas[0]
    names = list(meta.columns)
    for path, other in zip(paths[1:], metas[1:]):
        if list(other.columns) != names:
            raise ValueError("%s: its columns %r are not those of %s, %r" % (path, list(other.columns), paths[0],
                                                                             names))
        for name in names:
            if _kind(other[name].dtype) != _kind(meta[name].dtype):
                raise ValueError("%s: column %r is %s, but %s in %s" % (path, name, other[name].dtype,
                                                                      meta[name].dtype, paths[0]))
    kept = {}
    unknown = []
    for name in names:
        dtype = meta[name].dtype
        if isinstance(dtype, pd.CategoricalDtype):
            if all(m[name].dtype == dtype for m in metas):
                kept[name] = dtype
            else:
                unknown.append(name)
    if unknown:
        meta = clear_known_categories(meta, cols=unknown)
    parts = []
    for path, rows in zip(paths, file_rows):
        starts = list(range(0, rows, rows_per_partition)) or [0]
        parts.extend((path, s, min(s + rows_per_partition, rows)) for s in starts)
    return dd.from_map(_read_part, [p[0] for p in parts], [p[1] for p in parts], [p[2] for p in parts],
                       columns=columns, categories=kept, meta=meta, label="strov-read",
                       enforce_metadata=False)
