"""Finding, loading and binding the shared libraries.

A library is looked for, in order, in the directory named by
STROV_LIBRARY_DIR, in the library directory `cmake --install` wrote into
_installed.py beside the package (relative to it), in the lib directory of
the prefix this package is installed under, in the build/x64 tree of the checkout when the package is
imported from its python/ folder, and last on the system library path.

The prefix is the one above PREFIX/lib/python3/dist-packages/strov and
PREFIX/lib/python3.X/dist-packages/strov, where `cmake --install` puts the
package (the first for the prefix /usr), and above
PREFIX/lib/python3.X/site-packages/strov, where `pip install --prefix` puts
it. Debian's pip puts the latter under PREFIX/local, so for a prefix named
local the lib directories of its parent are tried too.

Each library is loaded, and its exports typed, once per process, the first
time it is needed.
"""

import ast
import ctypes
import os
import sysconfig
import threading
from pathlib import Path

from ._errors import Error


def _build_folder(file_name):
    """The folder of the checkout's build tree that holds a library: its
    name without lib, the architecture and .so (libstrov3_x64.so: strov3)."""
    stem = file_name[3:] if file_name.startswith("lib") else file_name
    return stem.split(".")[0].split("_")[0]


_PACKAGE_DIR = Path(__file__).resolve().parent
_loaded = {}
_lock = threading.Lock()
_bound = {}
_bound_lock = threading.Lock()


def text(raw):
    """The str of bytes a library or a file gave: UTF-8, with bytes that are
    not UTF-8 kept as surrogate escapes, so they survive a round trip (as
    os.fsdecode does for paths)."""
    return raw.decode("utf-8", "surrogateescape")


def _prefix_lib_dirs(package_dir):
    """The lib directories of the prefix when the package sits in
    PREFIX/lib*/python3*/site-packages/strov (or dist-packages)."""
    for parent in package_dir.parents:
        if parent.name.startswith("python3") and parent.parent.name.startswith("lib"):
            libdir = parent.parent
            prefix = libdir.parent
            dirs = [libdir, prefix / "lib", prefix / "lib64"]
            multiarch = sysconfig.get_config_var("MULTIARCH")
            if multiarch:
                dirs.append(prefix / "lib" / multiarch)
            if prefix.name == "local":
                dirs.extend([prefix.parent / "lib", prefix.parent / "lib64"])
            unique = []
            for d in dirs:
                if d not in unique:
                    unique.append(d)
            return unique
    return []


def _installed_lib_dir(package_dir):
    """The library directory _installed.py names (relative to the package),
    or None: `cmake --install` writes that file, a checkout has none."""
    try:
        text = (package_dir / "_installed.py").read_text(encoding="utf-8")
    except OSError:
        return None
    for line in text.splitlines():
        name, _, value = line.partition("=")
        if name.strip() == "LIBRARY_DIR":
            try:
                relative = ast.literal_eval(value.strip())
            except (ValueError, SyntaxError):
                return None
            return Path(os.path.normpath(package_dir / relative)) if isinstance(relative, str) else None
    return None


def _checkout_root(package_dir):
    """The checkout holding this package in its python/ folder, or None."""
    python_dir = package_dir.parent
    root = python_dir.parent
    if python_dir.name == "python" and (root / "CMakeLists.txt").is_file():
        return root
    return None


def candidates(file_name, environ=None, package_dir=None):
    """Paths to try for file_name, in search order; a bare file name last,
    which the dynamic loader looks up on the system path."""
    environ = os.environ if environ is None else environ
    package_dir = _PACKAGE_DIR if package_dir is None else Path(package_dir)
    paths = []
    env_dir = environ.get("STROV_LIBRARY_DIR")
    if env_dir:
        paths.append(Path(env_dir) / file_name)
    installed = _installed_lib_dir(package_dir)
    if installed is not None:
        paths.append(installed / file_name)
    paths.extend(d / file_name for d in _prefix_lib_dirs(package_dir) if d != installed)
    root = _checkout_root(package_dir)
    if root is not None:
        build = root / "build" / "x64"
        paths.append(build / _build_folder(file_name) / file_name)
        paths.append(build / file_name)
    return [str(p) for p in paths] + [file_name]


def load(file_name):
    """The loaded library (cached per process), or Error naming where it was
    looked for."""
    with _lock:
        if file_name in _loaded:
            return _loaded[file_name]
        tried = candidates(file_name)
        for path in tried:
            if os.sep in path and not os.path.isfile(path):
                continue
            try:
                # RTLD_LOCAL: the writer libraries export the same names, and
                # each must keep resolving its own.
                library = ctypes.CDLL(path, mode=os.RTLD_LOCAL | os.RTLD_NOW)
            except OSError:
                continue
            library.strov_path = path
            _loaded[file_name] = library
            return library
        raise Error("cannot load %s; looked in: %s (set STROV_LIBRARY_DIR to the directory that holds it)"
                    % (file_name, ", ".join(tried)))


def bind(file_name, signatures):
    """The exports of signatures (name: (restype, argtypes)) from the library
    file_name, typed; Error when the library lacks one."""
    library = load(file_name)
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
    with _bound_lock:
        if file_name not in _bound:
            _bound[file_name] = bind(file_name, signatures)
        return _bound[file_name]
