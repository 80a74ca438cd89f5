"""strov.read_dask: many files as one dask DataFrame, with the threaded
scheduler and with distributed worker processes."""

import numpy as np
import pandas as pd
import pytest

import strov
from conftest import PYTHON_DIR

dd = pytest.importorskip("dask.dataframe")


def _frame(i, rows=5):
    return pd.DataFrame({
        "x": np.arange(rows) + 100 * i,
        "f": np.linspace(0, 1, rows).astype(np.float32),
        "c": pd.Categorical(["a", "b", "c", "a", "b"][:rows] * (rows // 5 + 1), ordered=True)[:rows]
        if rows else pd.Categorical([], categories=["a", "b", "c"], ordered=True),
        "s": np.array(["file %d" % i] * rows, dtype=object),
    }, index=pd.Index(["r%d_%d" % (i, j) for j in range(rows)], name="id"))


@pytest.fixture
def files(tmp_path):
    frames = [_frame(0), _frame(1), _frame(2, rows=0), _frame(3)]
    for i, frame in enumerate(frames):
        strov.write(str(tmp_path / ("run%d.strov" % i)), frame)
    return tmp_path, pd.concat(frames)


@pytest.mark.parametrize("rows_per_partition, partitions", [(2, 3 + 3 + 1 + 3), (5, 4), (100, 4)])
def test_the_files_as_one_frame_with_threads(files, rows_per_partition, partitions):
    folder, whole = files
    frame = strov.read_dask(str(folder / "run*.strov"), rows_per_partition=rows_per_partition)
    assert frame.npartitions == partitions
    assert dict(frame.dtypes) == dict(whole.dtypes) and frame.index.name == "id"
    got = frame.compute(scheduler="threads")
    pd.testing.assert_frame_equal(got, whole)
    picked = strov.read_dask([str(folder / "run3.strov"), str(folder / "run0.strov")], columns=["s", "x"],
                             rows_per_partition=2)
    pd.testing.assert_frame_equal(picked.compute(scheduler="threads"),
                                  pd.concat([_frame(3), _frame(0)])[["s", "x"]])


def test_categories_that_differ_between_files_are_unknown(tmp_path):
    strov.write(str(tmp_path / "a.strov"), {"c": pd.Categorical(["a", "b"])})
    strov.write(str(tmp_path / "b.strov"), {"c": pd.Categorical(["z"])})
    frame = strov.read_dask(str(tmp_path / "*.strov"))
    assert isinstance(frame["c"].dtype, pd.CategoricalDtype) and not frame["c"].cat.known
    assert list(frame.compute(scheduler="threads")["c"].astype(str)) == ["a", "b", "z"]


DISAGREEING = [
    ("another column", {"y": np.arange(2)}, "its columns \\['y'\\] are not those of"),
    ("another dtype", {"x": np.arange(2.0)}, "column 'x' is float64, but int64 in"),
    ("ordered against not", {"x": pd.Categorical(["a", "b"], ordered=True)}, "column 'x' is category"),
]


@pytest.mark.parametrize("case, second, message", DISAGREEING, ids=[d[0] for d in DISAGREEING])
def test_files_that_disagree_are_refused_naming_the_file(tmp_path, case, second, message):
    first = {"x": pd.Categorical(["a", "b"])} if case == "ordered against not" else {"x": np.arange(2)}
    strov.write(str(tmp_path / "1.strov"), first)
    strov.write(str(tmp_path / "2.strov"), second)
    with pytest.raises(strov.ValueError, match=str(tmp_path / "2.strov") + ": " + message):
        strov.read_dask(str(tmp_path / "*.strov"))


def test_no_file_matching_is_a_file_not_found_error(tmp_path):
    with pytest.raises(strov.FileNotFoundError, match="no file matches"):
        strov.read_dask(str(tmp_path / "*.strov"))
    with pytest.raises(strov.ValueError, match="rows_per_partition must be a positive int"):
        strov.read_dask(str(tmp_path / "*.strov"), rows_per_partition=0)


def test_distributed_worker_processes(files, monkeypatch):
    distributed = pytest.importorskip("distributed")
    folder, whole = files
    monkeypatch.setenv("PYTHONPATH", str(PYTHON_DIR))  # the workers import this checkout's package
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        frame = strov.read_dask(str(folder / "run*.strov"), rows_per_partition=2)
        got = client.compute(frame).result()
        pd.testing.assert_frame_equal(got, whole)
        # The work ran in both worker processes, not in this one.
        pids = set(client.run(lambda: __import__("os").getpid()).values())
        assert len(pids) == 2 and __import__("os").getpid() not in pids
        # A worker's error reaches the client as the package's own class.
        missing = str(folder / "gone.strov")
        future = client.submit(strov.read, missing)
        with pytest.raises(strov.FileNotFoundError):
            future.result()
