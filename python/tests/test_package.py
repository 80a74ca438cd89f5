"""The package as installed: pip (offline, without build isolation) and
cmake --install, each reading and writing a file of another directory with
no environment variable; its version and docstrings."""

import inspect
import os
import re
import shutil
import subprocess
import sys

import pytest

import strov
from conftest import CHECKOUT, PYTHON_DIR, query

BUILD = CHECKOUT / "build" / "x64"

# Run from a directory of its own, with nothing pointing at the checkout.
SCRIPT = """
import sys
import strov
from strov import _library
path = sys.argv[1]
strov.write(path, {"x": [1, 2, 3]}, metadata={"by": "installed"})
ds = strov.read(path)
print(strov.__file__)
print(_library.load("libstrovread.so").strov_path)
print(_library.load("libstrov3_x64.so").strov_path)
print(list(ds.to_pandas()["x"]), ds.attrs["by"], strov.__version__)
"""


def _clean_environment():
    environment = dict(os.environ)
    for name in ("PYTHONPATH", "STROV_LIBRARY_DIR", "LD_LIBRARY_PATH"):
        environment.pop(name, None)
    return environment


def _run_installed(tmp_path, site, environment):
    elsewhere = tmp_path / "elsewhere"
    data = tmp_path / "data"
    elsewhere.mkdir()
    data.mkdir()
    environment = dict(environment, PYTHONPATH=str(site))
    result = subprocess.run(["/usr/bin/python3", "-c", SCRIPT, str(data / "file.strov")], cwd=elsewhere,
                            env=environment, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    package, reader, writer, read = result.stdout.splitlines()
    assert read == "[1, 2, 3] installed %s" % strov.__version__
    assert query(str(data / "file.strov"), "SELECT value FROM meta_data WHERE name = 'by'") == [("installed",)]
    return package, reader, writer


def _copy_of_the_package(tmp_path):
    # pip builds in the source tree; a copy keeps the checkout clean.
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info", "build"))
    return source


def _pip(*arguments):
    result = subprocess.run(["/usr/bin/python3", "-m", "pip", "install", "--quiet", "--no-build-isolation",
                             "--no-index", *arguments], env=_clean_environment(), capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


def _cmake_install(prefix):
    result = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


def _site_packages(prefix):
    [site] = [p.parent for p in prefix.glob("**/strov/__init__.py")]
    return site.parent


def test_pip_installed_into_the_prefix_of_the_libraries(tmp_path):
    """pip --prefix beside cmake --install --prefix: the package finds the
    prefix's libraries by its own place (Debian's pip puts it under
    PREFIX/local)."""
    prefix = tmp_path / "prefix"
    _cmake_install(prefix)
    shutil.rmtree(prefix / "lib" / ("python%d.%d" % sys.version_info[:2]))  # only pip's copy of the package
    _pip("--prefix", str(prefix), str(_copy_of_the_package(tmp_path)))
    site = _site_packages(prefix)
    package, reader, writer = _run_installed(tmp_path, site, _clean_environment())
    assert package == str(site / "strov" / "__init__.py")
    assert os.path.realpath(reader) == str(prefix / "lib" / "libstrovread.so")
    assert os.path.realpath(writer) == str(prefix / "lib" / "libstrov3_x64.so")


def test_pip_installed_into_a_target_with_the_library_directory_named(tmp_path):
    target = tmp_path / "target"
    _pip("--no-deps", "--target", str(target), str(_copy_of_the_package(tmp_path)))
    libraries = tmp_path / "libraries"
    libraries.mkdir()
    for folder, name in (("strovread", "libstrovread.so"), ("strov3", "libstrov3_x64.so")):
        shutil.copy(BUILD / folder / name, libraries / name)
    environment = dict(_clean_environment(), STROV_LIBRARY_DIR=str(libraries))
    package, reader, writer = _run_installed(tmp_path, target, environment)
    assert package == str(target / "strov" / "__init__.py")
    assert (reader, writer) == (str(libraries / "libstrovread.so"), str(libraries / "libstrov3_x64.so"))


def test_cmake_installed_package_finds_the_prefix_libraries(tmp_path):
    prefix = tmp_path / "prefix"
    _cmake_install(prefix)
    site = prefix / "lib" / ("python%d.%d" % sys.version_info[:2]) / "dist-packages"
    package, reader, writer = _run_installed(tmp_path, site, _clean_environment())
    assert package == str(site / "strov" / "__init__.py")
    assert (reader, writer) == (str(prefix / "lib" / "libstrovread.so"), str(prefix / "lib" / "libstrov3_x64.so"))
    # The installed package is the checkout's, file for file, and one file more.
    installed = sorted(p.name for p in (site / "strov").iterdir())
    assert installed == sorted([p.name for p in (PYTHON_DIR / "strov").glob("*.py")] + ["_installed.py"])


@pytest.mark.parametrize("prefix", ["/usr", "/usr/local"])
def test_cmake_installs_where_debians_python_looks(tmp_path, prefix):
    result = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", prefix], capture_output=True, text=True,
                            timeout=300, env=dict(os.environ, DESTDIR=str(tmp_path)))
    assert result.returncode == 0, result.stdout + result.stderr
    [package] = tmp_path.glob("**/strov/__init__.py")
    site = "/" + str(package.parent.parent.relative_to(tmp_path))
    searched = subprocess.run(["/usr/bin/python3", "-c", "import sys; print(chr(10).join(sys.path))"],
                              capture_output=True, text=True, env=_clean_environment()).stdout.split()
    assert site.startswith(prefix + "/lib/") and site in searched


def test_the_version_is_the_project_version():
    project = re.search(r"project\(strov VERSION (\d+\.\d+\.\d+)", (CHECKOUT / "CMakeLists.txt").read_text())
    assert project and strov.__version__ == project.group(1)
    pyproject = (PYTHON_DIR / "pyproject.toml").read_text()
    assert 'version = {attr = "strov._version.__version__"}' in pyproject and 'dynamic = ["version"]' in pyproject


def _public(obj):
    for name, member in vars(obj).items():
        if name.startswith("_"):
            continue
        if inspect.isfunction(member) or isinstance(member, property) or inspect.isclass(member):
            yield name, member


@pytest.mark.parametrize("name", [n for n in strov.__all__ if n != "__version__"])
def test_every_public_name_has_a_docstring(name):
    obj = getattr(strov, name)
    assert (obj.__doc__ or "").strip(), name
    if inspect.isclass(obj):
        for member_name, member in _public(obj):
            assert (member.__doc__ or "").strip(), "%s.%s" % (name, member_name)


def test_the_module_has_a_docstring():
    assert strov.__doc__ and "strov.open" in strov.__doc__


def test_the_readme_example_prints_what_the_readme_says(tmp_path):
    readme = (CHECKOUT / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("\n## Python\n"):]
    code = section[section.index("```python\n") + 10:]
    code = code[:code.index("```\n")]
    printed = section[section.index("prints\n\n```\n") + 12:]
    printed = printed[:printed.index("```\n")]
    environment = dict(_clean_environment(), PYTHONPATH=str(PYTHON_DIR))
    result = subprocess.run(["/usr/bin/python3", "-c", code], cwd=tmp_path, env=environment, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == printed
