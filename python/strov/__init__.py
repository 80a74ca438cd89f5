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
"""

from ._errors import ClosedDatasetError, ColumnNotFoundError, Error, InvalidDatasetError, UnfinishedRunError
from ._reading import Column, Dataset, open, read
from ._version import __version__
from ._writing import append, write

__all__ = ["Error", "InvalidDatasetError", "UnfinishedRunError", "ClosedDatasetError", "ColumnNotFoundError",
           "Column", "Dataset", "open", "read", "write", "append", "__version__"]
