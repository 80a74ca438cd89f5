"""Reading and writing Strov dataset files from Python.

    frame = strov.read("run.strov").to_pandas()            # versions 1, 2 and 3
    part = strov.read("run.strov", columns=["x", "y"], rows=slice(0, 1000))
    with strov.open("run.strov") as ds:                     # lazy: reads on access
        some = ds["x"][1000:2000]
    strov.write("copy.strov", frame, version=3, metadata={"source": "run"})
    strov.append("copy.strov", {"extra": numpy_array})

The package drives the project's C libraries through ctypes: the writer
library of each version for write and append, libstrovread for reading.
Every exception it raises is a strov.Error; see the Error subclasses.
strov.open is not among the names `from strov import *` takes: it would
hide the built-in open.
"""

# Every exception class, each as strov.<name>.
from ._errors import (BusyError, ClosedDatasetError, ColumnNotFoundError, Error, FileExistsError, FileNotFoundError,
                      IndexError, InvalidDatasetError, IsADirectoryError, MemoryError, NotADirectoryError, OSError,
                      PermissionError, TypeError, UnfinishedRunError, ValueError)
from ._dask import read_dask
from ._reading import Column, Dataset, open, read
from ._version import __version__
from ._writing import append, recover, write

# The classes named after built-in ones stay out of __all__ too, so that
# `from strov import *` leaves the built-ins alone.
__all__ = ["Error", "InvalidDatasetError", "UnfinishedRunError", "BusyError", "ClosedDatasetError",
           "ColumnNotFoundError", "Column", "Dataset", "read", "read_dask", "write", "append", "recover", "__version__"]

# Each Error class imported above is named in the package.
for _class in list(globals().values()):
    if isinstance(_class, type) and issubclass(_class, Error):
        _class.__module__ = "strov"  # they pickle by this name
del _class
