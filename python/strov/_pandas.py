"""pandas, imported on first use: opening a file, or reading columns as
numpy arrays, needs no pandas, and importing it costs a process more than
the rest of a small read."""

import importlib


class _Pandas:
    def __getattr__(self, name):
        module = importlib.import_module("pandas")
        return getattr(module, name)


pd = _Pandas()
