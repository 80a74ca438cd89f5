"""The package's version: the project's, as CMakeLists.txt's project() gives
it. pyproject.toml reads it from here, so the two never differ."""

__version__ = "1.0.0"
