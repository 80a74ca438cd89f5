"""strov.read and strov.open, and the Dataset and Column they give, over
the reader library libstrovread (its calls are _reader_calls').

strov.open gives a lazy Dataset: the open reads the names, kinds, formats
and metadata entries, and every column, string table and label is read
from the file when asked for, only for the rows asked for. strov.read is
strov.open, then the selected columns and rows read at once, then close.
The library decodes straight into numpy arrays: no Python code runs per
row or per string.
"""

import io
import operator
import queue
import threading
import types

import numpy as np
from ._pandas import pd

from . import _description
from ._errors import ColumnNotFoundError, argument_error
from ._library import text
from ._missing import MISSING_DOUBLE, MISSING_FLOAT_BITS, MISSING_INT
from ._reader_calls import File

_DTYPES = {"bool": np.bool_, "int32": np.int32, "float32": np.float32, "double": np.float64,
           "string": np.int32, "str4": np.uint8}

# A row selection reads the strings its codes use, not the whole table,
# while it uses at most this share of the table.
_FEW_STRINGS = 0.25
# The first strings of a table that tell whether it repeats its texts.
_HEAD = 1024
# A long range of labels is read in pieces of this many rows by a second
# thread, which waits in the library (ctypes lets go of the GIL there) while
# this one makes the str objects of the piece before: the two halves of a
# label read take about as long as each other.
_LABEL_PIECE = 65536


def _split_texts(raw, ends, base=0):
    """The texts of a block of NUL-terminated texts: raw holds them, text i
    ending just before ends[i] - base - 1 (its NUL). A text may hold NUL bytes of
    its own (a stored label can); then those NULs are first replaced, so
    that one decode and one split stay aligned with the texts, and only the
    texts holding one are decoded alone."""
    count = len(ends)
    texts = text(raw).split("\0")
    texts.pop()  # after the last NUL
    if len(texts) == count:
        return texts
    block = np.frombuffer(raw, dtype=np.uint8).copy()
    terminators = np.asarray(ends, dtype=np.int64) - (base + 1)
    inner = np.setdiff1d(np.flatnonzero(block == 0), terminators, assume_unique=True)
    block[inner] = 1
    texts = text(block.tobytes()).split("\0")
    texts.pop()
    starts = np.concatenate(([0], terminators[:-1] + 1))
    for i in np.unique(np.searchsorted(terminators, inner)).tolist():
        texts[i] = text(raw[starts[i]:terminators[i]])
    return texts


def _rows_of(rows, count, what="rows"):
    """The range over range(count) that rows (None, a slice or a range)
    selects."""
    if rows is None:
        return range(count)
    if isinstance(rows, range):
        rows = slice(rows.start, rows.stop, rows.step)
    if not isinstance(rows, slice):
        raise argument_error(TypeError, "%s must be a slice or a range, not %s" % (what, type(rows).__name__))
    try:
        return range(count)[rows]
    except (TypeError, ValueError) as e:
        raise argument_error(type(e), "%s: %s" % (what, e)) from None


def as_slice(selection):
    """The slice that selects a range's rows out of range(n)."""
    if len(selection) == 0:
        return slice(0, 0, 1)  # a stop of -1 would mean the end
    return slice(selection.start, selection.stop if selection.stop >= 0 else None, selection.step)


def _covering(selection):
    """(first, count) of the rows a selection lies in, read as one range."""
    if len(selection) == 0:
        return 0, 0
    low, high = min(selection[0], selection[-1]), max(selection[0], selection[-1])
    return low, high - low + 1


def _strided(values, selection, first):
    """The rows of selection out of values, which hold the covering rows
    from first on."""
    if selection.step == 1:
        return values
    picked = np.arange(len(selection), dtype=np.int64) * selection.step + (selection.start - first)
    if isinstance(values, list):
        return np.array(values, dtype=object)[picked].tolist() if len(picked) else []
    return values[picked]


class Column:
    """One column of a Dataset: name, kind ("bool", "int32", "float32",
    "double", "string" or "str4"), format (None when the file stores none).

    values are its decoded values for the dataset's rows, as stored (missing
    codes, string codes); strings is its string table, has_string_table
    whether the file stores one (a Str4 column of format 3 has none; its
    codes are its values). column[a:b] (a slice,
    a range or a row number) gives those rows as to_pandas puts them in the
    frame; on a Dataset from strov.open it reads only those rows."""

    def __init__(self, dataset, index, name, kind, format, has_table):
        self._dataset = dataset
        self._index = index
        self.name = name
        self.kind = kind
        self.format = format
        self.has_string_table = has_table
        self._values = None  # held by a Dataset from strov.read
        self._table = None   # the list of the table's texts, once read
        # A Dataset from strov.read whose rows use few of a table's strings
        # holds the table's bytes instead, and decodes what is asked for.
        self._held_block = None
        self._held_count = 0

    def __repr__(self):
        return "<strov column %r %s, %d rows>" % (self.name, self.kind, len(self))

    def __len__(self):
        return len(self._dataset._selection)

    @property
    def values(self):
        """The decoded values (a numpy array) of the dataset's rows."""
        if self._values is not None:
            return self._values
        return self._read(self._dataset._selection)

    @property
    def strings(self):
        """The string table as a list of str ([] when there is none)."""
        return self._whole_table()

    def __getitem__(self, key):
        if isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            count = len(self)
            row = int(key) + count if key < 0 else int(key)
            if not 0 <= row < count:
                raise argument_error(IndexError, "row %d of %d rows" % (key, count))
            return self._pandas(slice(row, row + 1))[0]
        return self._pandas(key)

    # ---- reading

    def _read(self, selection):
        """Raw values of a selection of the file's rows."""
        first, count = _covering(selection)
        with self._dataset._use() as file:
            values = np.empty(count, dtype=_DTYPES[self.kind])
            file.read_rows(self._index, self.name, first, values)
        return _strided(values, selection, first)

    def _hold_strings(self):
        """For strov.read: the table decoded, or its bytes kept when the
        held rows use few of its strings."""
        count = self._string_count()
        if self._dataset._description_of(self.name) is not None and len(self._values) < _FEW_STRINGS * count:
            with self._dataset._use() as file:
                self._held_block = file.string_bytes(self._index, self.name, self.has_string_table)
                self._held_count = count
        else:
            self._whole_table()

    def _whole_table(self):
        if self._dataset._held:
            if self._table is None:
                texts = text(self._held_block).split("\0") if self._held_block else [""]
                texts.pop()
                self._table, self._held_block = texts, None
            return self._table
        # Kept once read, but like all else refused once the file is closed.
        with self._dataset._use() as file:
            if self._table is None:
                raw = file.string_bytes(self._index, self.name, self.has_string_table)
                # No string holds a NUL, and a NUL is never part of a UTF-8
                # sequence: one decode and one split give every string as
                # it would decode alone.
                texts = text(raw).split("\0") if raw else [""]
                texts.pop()
                self._table = texts
        return self._table

    def _string_count(self):
        if self._dataset._held:
            return len(self._table) if self._table is not None else self._held_count
        with self._dataset._use() as file:
            if self._table is not None:
                return len(self._table)
            return file.string_count(self._index, self.name, self.has_string_table)

    def _some_strings(self, used):
        """The texts of the table entries used (sorted distinct codes), read
        from the table's block without decoding the rest of it."""
        if self._dataset._held:
            block = np.frombuffer(self._held_block, dtype=np.uint8)
            bounds = np.concatenate(([0], np.flatnonzero(block == 0) + 1))  # no string holds a NUL
            return _gathered(block, bounds, used)
        with self._dataset._use() as file:
            block, bounds = file.string_table(self._index, self.name, self.has_string_table)
            if not len(used):
                return np.empty(0, dtype=object)
            return _gathered(block, bounds, used)

    # ---- pandas

    def _pandas(self, key):
        dataset = self._dataset
        selection = _rows_of(key, len(dataset._selection))
        if self._values is not None:
            # A copy: what is handed out must not change what the dataset holds.
            values = self._values[as_slice(selection)].copy()
        else:
            values = self._read(dataset._selection[as_slice(selection)])
        return self._as_pandas(values)

    def _as_pandas(self, values):
        """What to_pandas puts in the frame for these raw values."""
        entry = self._dataset._description_of(self.name)
        kind = self.kind
        if kind in ("bool", "int32", "float32", "double"):
            if kind == "int32":
                missing = values == MISSING_INT
            elif kind == "float32":
                missing = values.view(np.uint32) == np.uint32(MISSING_FLOAT_BITS)
            elif kind == "double":
                missing = values == MISSING_DOUBLE
            else:
                missing = None
            if kind in ("float32", "double") and missing.any():
                values = np.where(missing, values.dtype.type(np.nan), values)
            described = _description.numbers(kind, values, missing, entry)
            if described is not None:
                return described
            if kind == "int32":
                return pd.arrays.IntegerArray(values, missing)
            return values
        if kind == "str4" and not self.has_string_table:
            # A Str4 column without a string table (format 3 of version 3):
            # its codes are all there is, and they are given as strov export
            # shows them.
            return values
        return self._texts(values, entry)

    def _texts(self, values, entry):
        # Codes outside the table (the missing code among them) are missing.
        # Seen unsigned, a negative code is past the table too.
        count = self._string_count()
        inside = (values if self.kind == "str4" else values.view(np.uint32)) < count
        ordered = _description.ordered(entry)
        if ordered is None and entry is not None:
            codes = np.where(inside, values, -1).astype(np.int64)
            if self._table is None and len(values) < _FEW_STRINGS * count:
                used, inverse = np.unique(codes[inside], return_inverse=True)
                local = np.full(len(codes), -1, dtype=np.int64)
                local[inside] = inverse.reshape(-1)
                described = _description.texts(local, self._some_strings(used), entry)
            else:
                described = _description.texts(codes, np.array(self._whole_table(), dtype=object), entry)
            if described is not None:
                return described
        return _categorical(values, inside, self._whole_table(), bool(ordered))


def _label_texts(raw, ends, flags):
    """The labels (None for a NULL one) of what File.label_rows gave."""
    if ends is None:
        return []
    labels = _split_texts(raw, ends[1:], int(ends[0]))
    if flags.any():
        array = np.array(labels, dtype=object)
        array[flags.astype(bool)] = None
        labels = array.tolist()
    return labels


def _change_counter(path):
    """The file's change counter (bytes 24 to 27 of its header, which every
    commit changes), or None when it cannot be read."""
    try:
        with io.open(path, "rb") as f:  # this module's open is strov.open
            f.seek(24)
            counter = f.read(4)
    except OSError:
        return None
    return counter if len(counter) == 4 else None


def _labels_in_pieces(file, first, count):
    """The labels of count rows from first on, read piece by piece on a
    second thread while this one decodes the pieces read; file is held by
    this thread, and only the second one calls the library until it ends.
    Gives (labels, their object array), or None when a piece fails or
    another program committed to the file between the pieces: the caller
    reads the range in one call, which tells a failure as a read of it
    always does and reads the file as one state."""
    before = _change_counter(file.path)
    if before is None:
        return None
    pieces = queue.Queue(maxsize=4)
    stop = threading.Event()

    def read():
        try:
            for start in range(first, first + count, _LABEL_PIECE):
                if stop.is_set():
                    return
                raw, ends, flags = file.label_rows(start, min(_LABEL_PIECE, first + count - start))
                pieces.put((raw, ends.copy(), flags.copy()))  # the views last until the next call
        except BaseException:  # told again by the read in one call
            pieces.put(None)

    worker = threading.Thread(target=read, name="strov labels", daemon=True)
    try:
        worker.start()
    except RuntimeError:  # no thread to be had: one call does it all
        return None
    labels = []
    # The Index's array too, filled while the piece's str objects are still
    # in the processor's cache (from the list at the end, each would be
    # fetched from memory again to count its reference).
    array = np.empty(count, dtype=object)
    try:
        for _ in range(0, count, _LABEL_PIECE):
            piece = pieces.get()
            if piece is None:
                return None
            texts = _label_texts(*piece)
            array[len(labels):len(labels) + len(texts)] = _description.object_array(texts)
            labels.extend(texts)
    finally:
        stop.set()
        _wait_for(worker, pieces)
    if _change_counter(file.path) != before:
        return None
    return labels, array


def _wait_for(worker, pieces):
    """Returns once worker has ended, so that the library is no longer
    called when the handle is given back (a close then would free what the
    call reads). It ends after the piece it reads: an interrupt meanwhile
    (Ctrl-C) is raised once it has."""
    interrupted = None
    while worker.is_alive():
        try:
            pieces.get(timeout=0.01)  # a worker waiting to hand a piece over
        except queue.Empty:
            pass
        except BaseException as e:  # raised below, once the worker is done
            interrupted = interrupted or e
    if interrupted is not None:
        raise interrupted


def _gathered(block, bounds, used):
    """The texts used (sorted distinct indexes) of a block of NUL-terminated
    texts, text i from bounds[i] to bounds[i + 1] with its NUL."""
    starts, ends = bounds[used], bounds[used + 1]
    lengths = ends - starts
    # One gather of every byte wanted: positions start..end-1 of each.
    shift = np.repeat(starts - (np.cumsum(lengths) - lengths), lengths)
    raw = block[shift + np.arange(int(lengths.sum()), dtype=np.int64)].tobytes()
    return np.array(_split_texts(raw, np.cumsum(lengths)), dtype=object)


def _categorical(values, inside, table, ordered):
    """A Categorical of the codes into table (a list); a table that repeats
    a text maps onto its first occurrence."""
    # A table written from categories holds each text once. The Index keeps
    # what is_unique found, so the Categorical's own check of its categories
    # does not hash them again; a table that repeats a text among its first
    # ones is taken for one of many repeats and never hashed whole (pandas
    # sizes its hash table by the table's length).
    head = table[:_HEAD]
    categories = pd.Index(table, dtype=object) if len(set(head)) == len(head) else None
    if categories is not None and categories.is_unique:
        codes = np.where(inside, values, np.int32(-1)).astype(np.int32)
    else:
        # Texts in order of first occurrence; a table of millions of
        # repeated texts keeps only the few distinct ones.
        categories = pd.Index(list(dict.fromkeys(table)), dtype=object)
        codes = np.full(len(values), -1, dtype=np.int32)
        # Only the codes the rows use are looked up, each once.
        used, inverse = np.unique(values[inside].astype(np.int64), return_inverse=True)
        if len(used):
            texts = operator.itemgetter(*used.tolist())(table)
            texts = [texts] if len(used) == 1 else list(texts)
            codes[inside] = categories.get_indexer(texts).astype(np.int32)[inverse.reshape(-1)]
    return pd.Categorical.from_codes(codes, dtype=pd.CategoricalDtype(categories, ordered=ordered))


def _dataset_entries(version, metadata):
    """(name, value) of the entries about the dataset: version 3's of
    table_name "STROV", version 2's of type 1, all of version 1's."""
    if version == 3:
        return [(e[1], e[2]) for e in metadata if e[0] == "STROV"]
    if version == 2:
        return [(e[1], e[2]) for e in metadata if e[0] == 1]
    return [(e[0], e[1]) for e in metadata]


class Dataset:
    """A dataset file: path, version, minor_version (None before version 3),
    rows, name, column_names, label_header, has_labels, labels (None
    without labels),
    metadata (the meta_data rows as tuples) and attrs (the dataset's
    entries by name, read-only).

    ds[name] is a Column; ds.to_pandas() the DataFrame. A Dataset from
    strov.open reads from its file when asked and is a context manager:
    after close (or the with block) reading from it raises
    strov.ClosedDatasetError (also a ValueError), while what the open read
    (names, rows, attrs, metadata) stays. A Dataset from strov.read holds
    what it read, with its file already closed."""

    def __init__(self, file):
        self._file = file
        self._selection = range(0)
        self._columns = []
        self._labels = None  # held by a Dataset from strov.read
        # Their object array when the read made one, handed to the first
        # to_pandas, so that no frame shares it with another.
        self._label_array = None
        self._held = False
        self.path = file.path
        with file.use():
            self.version = file.version()
            self.minor_version = file.minor_version()
            self._file_rows = file.row_count()
            self.name = file.dataset_name()
            self.label_header = file.label_header()
            self.has_labels = file.has_labels()
            self._columns = [Column(self, i, *column) for i, column in enumerate(file.columns())]
            self.metadata = file.metadata()
        self._selection = range(self._file_rows)
        entries = {}
        for name, value in _dataset_entries(self.version, self.metadata):
            entries.setdefault(name, value)  # a name stored twice: the first entry
        self.attrs = types.MappingProxyType(entries)
        self._description = _description.parse(entries.get(_description.ENTRY))

    @property
    def rows(self):
        """The number of rows (of the selection, for strov.read(rows=...))."""
        return len(self._selection)

    @property
    def column_names(self):
        """The columns' names, in file order (or in the order asked for)."""
        return [c.name for c in self._columns]

    @property
    def closed(self):
        """True once the file of a Dataset from strov.open is closed."""
        return self._file.closed

    @property
    def labels(self):
        """The rows' labels as a list of str (None for a NULL label), or
        None when the file has none."""
        if self._held:
            if self._labels is _ROW_NUMBERS:
                return (np.arange(len(self._selection)) * self._selection.step + self._selection.start + 1).astype(
                    str).tolist()
            return self._labels
        return self._read_labels(self._selection)[0]

    def __getitem__(self, name):
        for column in self._columns:
            if column.name == name:
                return column
        raise ColumnNotFoundError("%s has no column %r" % (self.path, name))

    def __contains__(self, name):
        return any(c.name == name for c in self._columns)

    def __iter__(self):
        return iter(self.column_names)

    def __repr__(self):
        return "<strov dataset %r, version %d, %d rows, %d columns%s>" % (
            self.name, self.version, self.rows, len(self._columns), ", closed" if self.closed and not self._held
            else "")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Closes the file (nothing happens when it is closed already)."""
        self._file.close()

    def to_pandas(self):
        """A DataFrame of the columns, indexed by the labels (named by the
        label header) or by a RangeIndex without labels. A file that
        strov.write wrote gives the frame it was given: the same dtypes,
        index and column order (its "pandas" entry says how). Without that
        entry: bool, nullable Int32, float32 and float64 with NaN for the
        missing codes, Categorical for string and Str4 columns.

        On a Dataset from strov.read the frame shares the numeric columns'
        arrays with the dataset (no copy is made): a change to the frame
        shows in its Column.values; copy the frame to keep them apart."""
        read = []  # (labels, their array or None), once read

        def labels():
            if not read:
                if self._held:
                    read.append((self.labels, self._label_array))
                    self._label_array = None
                else:
                    read.append(self._read_labels(self._selection))
            return read[0]

        index = _description.index_of(self._description, self._file_rows, self._selection,
                                      lambda: labels()[0], self.label_header, lambda: labels()[1])
        if index is None:
            texts, array = labels()
            if texts is None:
                index = pd.RangeIndex(self.rows)
            else:
                index = _description.object_index(texts, self.label_header, array)
        arrays = {i: c._as_pandas(c.values) for i, c in enumerate(self._columns)}
        # copy=False: each column stays its own block, no column is copied
        # again (a fresh copy of a large column costs as much as reading it).
        frame = pd.DataFrame(arrays, index=index, copy=False)
        columns_name = self._description.columns_name if self._description is not None else None
        frame.columns = pd.Index(self.column_names, dtype=object, name=columns_name)
        return frame

    # ---- internals

    def _use(self):
        return self._file.use()

    def _description_of(self, name):
        return self._description.columns.get(name) if self._description is not None else None

    def _read_labels(self, selection):
        """(labels, array): the labels of the rows of selection (None
        without labels) and their object array, None when the read made
        none."""
        if not self.has_labels:
            return None, None
        first, count = _covering(selection)
        with self._use() as file:
            both = _labels_in_pieces(file, first, count) if count >= 2 * _LABEL_PIECE else None
            if both is None:
                # The offsets and flags are valid until the next call. Split
                # while they are valid: no copy of the offsets is needed.
                both = _label_texts(*file.label_rows(first, count)), None
        labels, array = both
        return _strided(labels, selection, first), (_strided(array, selection, first) if array is not None else None)

    def _select(self, columns, rows):
        """Narrows the dataset to columns (names, in that order) and rows."""
        if columns is not None:
            if isinstance(columns, (str, bytes)) or not hasattr(columns, "__iter__"):
                raise argument_error(TypeError, "columns must be a list of names, not %s" % type(columns).__name__)
            chosen, seen = [], set()
            for name in columns:
                if name in seen:
                    raise argument_error(ValueError, "column %r is asked for twice" % (name,))
                seen.add(name)
                chosen.append(self[name])
            self._columns = chosen
        self._selection = _rows_of(rows, self._file_rows)

    def _hold(self):
        """Reads the selected columns and labels into memory."""
        for column in self._columns:
            column._values = column.values
            if column.kind in ("string", "str4"):
                column._hold_strings()
            else:
                column._table = []
        if self._labels_are_row_numbers():
            self._labels = _ROW_NUMBERS
        else:
            self._labels, self._label_array = self._read_labels(self._selection)
        self._held = True

    def _labels_are_row_numbers(self):
        """Whether the labels need not be read: the description says the
        index is a RangeIndex of the file's rows, and the first and last
        labels are the row numbers 1 and N that write stores for one."""
        rows = self._file_rows
        if not self.has_labels or rows == 0 or _description.range_index(self._description, rows) is None:
            return False
        ends = (self._read_labels(range(0, 1))[0], self._read_labels(range(rows - 1, rows))[0])
        return ends == (["1"], [str(rows)])


# Dataset._labels of a held dataset whose labels are its row numbers.
_ROW_NUMBERS = object()


def open(path):
    """A lazy Dataset of the file at path, to use in a with block:

        with strov.open("run.strov") as ds:
            part = ds["x"][1000:2000]     # reads those rows of x only

    The open reads names, kinds and metadata entries; columns, string
    tables and labels are read when asked for. Raises strov.Error (or a
    subclass: FileNotFoundError and the other OSError subclasses for a path
    that cannot be opened, strov.InvalidDatasetError for a file that is no
    valid dataset, MemoryError) when the file cannot be read."""
    return Dataset(File(path))


def read(path, columns=None, rows=None):
    """The Dataset of the file at path, read whole or in part, and the file
    closed again: columns is a list of names (in the order wanted; an
    unknown name raises strov.ColumnNotFoundError, also a KeyError), rows a
    slice or a range of row numbers (any step: the rows from the first to
    the last selected are read, then every step-th kept). Only the columns
    and rows selected are read, and their labels."""
    dataset = open(path)
    try:
        dataset._select(columns, rows)
        dataset._hold()
    finally:
        dataset.close()
    return dataset
