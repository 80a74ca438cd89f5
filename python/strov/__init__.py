"""Reading and writing Strov dataset files from Python.

    ds = strov.read("run.strov")          # versions 1, 2 and 3
    frame = ds.to_pandas()
    strov.write("copy.strov", frame, version=3)
    strov.append("copy.strov", {"extra": numpy_array})

The package drives the project's C libraries through ctypes: the writer
library of each version for write and append, libstrovread for read.
"""

from ._errors import Error
from ._reading import Column, Dataset, read
from ._writing import append, write

__all__ = ["Error", "Column", "Dataset", "read", "write", "append"]
