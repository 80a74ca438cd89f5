"""The Python package's read goals, each contender in its own process:

  range_column   strov.read(p, columns=["x"]) of a RangeIndex frame
                 against strov.open(p)["x"][:]          (goal <= 1.5)
  open_only      a process that imports and opens a file: strov against
                 h5py                                    (goal <= 1.2)
  label_column   one column of eleven with a label index: strov.read
                 against h5py reading the column and the labels (<= 1.2)
  whole          the whole frame: strov.read(p).to_pandas() against h5py
                 building the same frame                 (goal <= 1.0)

Usage: /usr/bin/python3 bench/py_goals.py --dir DIR [--rows 2000000]
[--repetitions 7]. Each line is that many pairs in alternating order (A B,
then B A); prints a Markdown table, then "ratio NAME X" lines, each the
median of its pairs' ratios.
"""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

from paired import hold_free_memory, paired, verdict

PYTHON_DIR = str(Path(__file__).resolve().parent.parent / "python")
COLUMNS = 11


def make_frame(n, labelled):
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(7)
    frame = pd.DataFrame({
        "x": rng.random(n),
        "i0": rng.integers(-1000, 1000, n, dtype=np.int32),
        "i1": rng.integers(0, 1 << 20, n).astype(np.int64),
        "d0": rng.random(n) * 1e6,
        "d1": rng.standard_normal(n),
        "f0": rng.random(n).astype(np.float32),
        "f1": rng.random(n).astype(np.float32),
        "b": rng.random(n) < 0.5,
        "cat": pd.Categorical.from_codes(rng.integers(0, 50, n), categories=["c%d" % k for k in range(50)]),
        "s": pd.Categorical.from_codes(rng.integers(0, 200, n), categories=["s%d" % k for k in range(200)]),
        "d2": rng.random(n),
    })
    assert frame.shape[1] == COLUMNS
    if labelled:
        frame.index = pd.Index(np.char.add("row", np.arange(n).astype(str)).astype(object), name="label")
    return frame


def write_hdf5(path, frame):
    import h5py
    import numpy as np
    import pandas as pd

    with h5py.File(path, "w") as f:
        for name in frame.columns:
            column = frame[name]
            if isinstance(column.dtype, pd.CategoricalDtype):
                f.create_dataset(name, data=column.cat.codes.to_numpy().astype(np.int32))
                f.create_dataset(name + "_categories",
                                 data=np.array(column.cat.categories.tolist(), dtype="S"))
            else:
                f.create_dataset(name, data=column.to_numpy())
        if not isinstance(frame.index, pd.RangeIndex):
            f.create_dataset("labels", data=np.array(frame.index.tolist(), dtype="S"))


def _hdf5_column(f, name):
    import numpy as np
    import pandas as pd

    raw = f[name][()]
    if name + "_categories" in f:
        categories = pd.Index(f[name + "_categories"][()].astype(str), dtype=object)
        return pd.Categorical.from_codes(raw, categories=categories)
    return raw if raw.dtype != np.int32 else raw


def read_hdf5(path, names=None):
    import h5py
    import pandas as pd

    with h5py.File(path, "r") as f:
        names = names or [k for k in f.keys() if not k.endswith("_categories") and k != "labels"]
        columns = {name: _hdf5_column(f, name) for name in names}
        index = pd.Index(f["labels"][()].astype(str), dtype=object, name="label") if "labels" in f else None
    return pd.DataFrame(columns, index=index, copy=False)  # no copy, as strov builds it


def child(case, path):
    """Runs one contender in this process; prints its seconds (the open
    cases are timed whole by the parent)."""
    if case == "strov_open":
        sys.path.insert(0, PYTHON_DIR)
        import strov
        strov.open(path).close()
        return
    if case == "h5py_open":
        import h5py
        h5py.File(path, "r").close()
        return
    sys.path.insert(0, PYTHON_DIR)
    # Imports and library loads are not timed (open_only times them).
    import h5py  # noqa: F401
    import numpy  # noqa: F401
    import pandas  # noqa: F401
    import strov
    from strov import _reader_calls
    _reader_calls.reader()
    hold_free_memory()
    start = time.perf_counter()
    if case == "strov_read_x":
        strov.read(path, columns=["x"]).to_pandas()
    elif case == "strov_lazy_x":
        with strov.open(path) as ds:
            ds["x"][:]
    elif case == "strov_label_column":
        strov.read(path, columns=["d1"]).to_pandas()
    elif case == "h5py_label_column":
        read_hdf5(path, ["d1"])
    elif case == "strov_whole":
        strov.read(path).to_pandas()
    elif case == "h5py_whole":
        read_hdf5(path)
    print(time.perf_counter() - start)


def timed(case, path):
    start = time.perf_counter()
    out = subprocess.run([sys.executable, __file__, "--child", case, path], check=True, capture_output=True,
                         text=True).stdout
    wall = time.perf_counter() - start
    return wall if case.endswith("_open") else float(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir")
    parser.add_argument("--rows", type=int, default=2000000)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--child", nargs=2)
    args = parser.parse_args()
    if args.child:
        return child(*args.child)
    sys.path.insert(0, PYTHON_DIR)
    import pandas as pd
    import strov

    paths = {}
    for labelled in (False, True):
        frame = make_frame(args.rows, labelled)
        stem = os.path.join(args.dir, "goals-%s" % ("labels" if labelled else "range"))
        strov.write(stem + ".strov", frame)
        write_hdf5(stem + ".h5", frame)
        pd.testing.assert_frame_equal(strov.read(stem + ".strov").to_pandas(), frame)
        pd.testing.assert_frame_equal(read_hdf5(stem + ".h5")[frame.columns], frame, check_index_type=False)
        paths[labelled] = stem
    pairs = [
        ("range_column", ("strov_read_x", paths[False] + ".strov"), ("strov_lazy_x", paths[False] + ".strov")),
        ("open_only", ("strov_open", paths[True] + ".strov"), ("h5py_open", paths[True] + ".h5")),
        ("label_column", ("strov_label_column", paths[True] + ".strov"), ("h5py_label_column", paths[True] + ".h5")),
        ("whole", ("strov_whole", paths[False] + ".strov"), ("h5py_whole", paths[False] + ".h5")),
    ]
    os.sync()  # no writeback of the new files during the runs
    try:
        goals = {"range_column": 1.5, "open_only": 1.2, "label_column": 1.2, "whole": 1.0}
        print("\n| Python package, %d rows, each run a process of its own | ms | baseline | ms "
              "| ratio (spread of %d pairs) | goal |\n|---|---|---|---|---|---|" % (args.rows, args.repetitions))
        results = []
        for name, first, second in pairs:
            timed(*first), timed(*second)  # warm-up, not counted
            line = paired(first, second, args.repetitions, runner=lambda case: timed(*case))
            print("| %s: %s | %.1f | %s | %.1f | %s %s | <= %.1f |" % (name, first[0], line.a * 1000, second[0],
                                                                     line.b * 1000, line.spread(),
                                                                     verdict(line.ratio, goals[name]), goals[name]))
            results.append("ratio %s %.3f %s" % (name, line.ratio, verdict(line.ratio, goals[name])))
        print("\n".join(results))
    finally:
        for stem in paths.values():
            for suffix in (".strov", ".h5"):
                if os.path.exists(stem + suffix):
                    os.remove(stem + suffix)


if __name__ == "__main__":
    main()
