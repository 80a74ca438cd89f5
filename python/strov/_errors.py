"""The one exception the package raises for every failure."""


class Error(Exception):
    """A failure of the package or of a library, with the library's message."""
