"""The C exports the package calls: which library file holds them, their
ctypes signatures, and one loop that binds a table of them.

Every library is bound once per process, the first time it is needed;
libraries are found by _library.
"""

import threading
from ctypes import CFUNCTYPE, POINTER, Structure, c_char, c_char_p, c_int, c_int32, c_int64, c_size_t, c_void_p

from . import _library
from ._errors import Error

READER_FILE = "libstrovread.so"
WRITER_FILES = {3: "libstrov3_x64.so", 2: "libstrov2_x64.so", 1: "libstrov1_x64.so"}


def _text(raw):
    """The str of bytes a library or a file gave: UTF-8, with bytes that are
    not UTF-8 kept as surrogate escapes, so they survive a round trip (as
    os.fsdecode does for paths)."""
    return raw.decode("utf-8", "surrogateescape")


# ---- the reader ---------------------------------------------------------


class StrovError(Structure):
    """strovread's strov_error, filled by strov_open."""

    _fields_ = [("code", c_int), ("message", c_char * 512)]


_P = c_void_p  # handles, buffers and the pointers the libraries hand out
_PP = POINTER(c_void_p)
_SIZE = POINTER(c_size_t)

READER = {
    "strov_open": (_P, [c_char_p, POINTER(StrovError)]),
    "strov_close": (None, [_P]),
    "strov_last_error": (c_char_p, [_P]),
    "strov_version": (c_int, [_P]),
    "strov_minor_version": (c_int, [_P]),
    "strov_row_count": (c_int64, [_P]),
    "strov_column_count": (c_int64, [_P]),
    "strov_dataset_name": (_P, [_P]),
    "strov_column_name": (_P, [_P, c_int64, _SIZE]),
    "strov_column_kind": (c_int, [_P, c_int64]),
    "strov_column_format": (c_int, [_P, c_int64, POINTER(c_int64)]),
    "strov_column_has_string_table": (c_int, [_P, c_int64]),
    "strov_column_string_count": (c_int64, [_P, c_int64]),
    "strov_column_strings": (c_int, [_P, c_int64, _PP, _SIZE]),
    "strov_column_string_offsets": (c_int, [_P, c_int64, _PP]),
    "strov_column_element_size": (c_size_t, [_P, c_int64]),
    "strov_read_column_rows": (c_int, [_P, c_int64, c_int64, c_int64, _P, c_size_t]),
    "strov_has_labels": (c_int, [_P]),
    "strov_label_rows": (c_int, [_P, c_int64, c_int64, _PP, _PP, _PP]),
    "strov_label_header": (_P, [_P]),
    "strov_meta_count": (c_int64, [_P]),
    "strov_meta_field_count": (c_int, [_P]),
    "strov_meta_field": (c_int, [_P, c_int64, c_int, _PP, _SIZE]),
}

# ---- the writers --------------------------------------------------------

ERROR_CALLBACK = CFUNCTYPE(None, c_char_p)
PROGRESS_CALLBACK = CFUNCTYPE(c_int32, c_int32)

_S = c_char_p
_I = c_int32

WRITERS = {
    3: {
        "startDataset": (_P, [_S, _S, _I, ERROR_CALLBACK]),
        "reopenDataset": (_P, [_S, ERROR_CALLBACK]),
        "endDataset": (None, [_P, _I]),
        "rollback": (None, [_P]),
        "addBoolColumn": (_I, [_P, _S, _P, _I]),
        "addIntColumn": (_I, [_P, _S, _P, _I]),
        "addFloatColumn": (_I, [_P, _S, _P, _I]),
        "addDoubleColumn": (_I, [_P, _S, _P, _I]),
        "addStrColumn": (_I, [_P, _S, _P, _P, _I, _I]),
        "addStr4Column": (_I, [_P, _S, _P, _P, _I, _I]),
        "addRowLabels": (_I, [_P, _S, _P, PROGRESS_CALLBACK]),
        "addMetaData": (_I, [_P, _S, _S]),
        "setMetaData": (_I, [_P, _S, _S, _S, _P, _I, _I]),
    },
    2: {
        "startDataset": (_P, [_S, _S, _I, ERROR_CALLBACK]),
        "reopenDataset": (_P, [_S, ERROR_CALLBACK]),
        "endDataset": (None, [_P, _I, _I]),
        "addBoolColumn": (_I, [_P, _S, _P, _I, _P]),
        "addIntColumn": (_I, [_P, _S, _P, _I, _P]),
        "addFloatColumn": (_I, [_P, _S, _P, _I, _P]),
        "addDoubleColumn": (_I, [_P, _S, _P, _I, _P]),
        "addStrColumn": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addStr4Column": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addRowLabels": (_I, [_P, _S, _P]),
        "setMetaData": (_I, [_P, _I, _S, _S]),
        "updateMetaData": (_I, [_P, _I, _S, _S]),
    },
    1: {
        "startDataset": (_P, [_S, _S, _I]),
        "endDataset": (None, [_P]),
        "addBoolColumn": (_I, [_P, _S, _P, _P]),
        "addIntColumn": (_I, [_P, _S, _P, _P]),
        "addDoubleColumn": (_I, [_P, _S, _P, _P]),
        "addStrColumn": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addStr4Column": (_I, [_P, _S, _P, _P, _I, _I, _P]),
        "addRowLabels": (_I, [_P, _S, _P]),
        "setDatasetMetaData": (_I, [_P, _P, _P, _I]),
    },
}

_bound = {}
_lock = threading.Lock()


def _bind(file_name, signatures):
    library = _library.load(file_name)
    table = {}
    for name, (restype, argtypes) in signatures.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise Error("%s (%s) has no export %s; it is older than this package"
                        % (file_name, library.strov_path, name)) from None
        function.restype = restype
        function.argtypes = argtypes
        table[name] = function
    return table


def functions(file_name, signatures):
    """The typed exports of signatures from the library file_name, bound
    once per process."""
    with _lock:
        if file_name not in _bound:
            _bound[file_name] = _bind(file_name, signatures)
        return _bound[file_name]


def reader():
    """The typed exports of libstrovread."""
    return functions(READER_FILE, READER)


def writer(version):
    """The typed exports of the writer library of version."""
    return functions(WRITER_FILES[version], WRITERS[version])
