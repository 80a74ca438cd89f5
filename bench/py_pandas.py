"""strov against pandas' CSV on the same frame, and the cost of reading a
part of a file against reading it whole.

The frame: 10^6 rows of 8 numeric columns (int32, nullable Int32 with
missing values, float32, float64 with NaN, two of each), a bool, a
categorical of 5 values, one of 10^6 values, and string labels as its named
index. The strov file is strov.write's (version 3); the CSV is
DataFrame.to_csv's, read back with pandas.read_csv(index_col=0), which is
what a pandas user does with it.

Prints, medians of alternated runs:
  ratio py_read_vs_csv            strov.read(p).to_pandas() / pandas.read_csv
  ratio py_read_one_column_share  strov.read(p, columns=[one int column]).to_pandas() / the whole read
  ratio py_read_10_rows_share     10 rows of 4 columns / those 4 columns whole (both read(...).to_pandas())
  ratio py_write_vs_csv           strov.write / DataFrame.to_csv
Every strov read includes the frame's index, the labels of the rows read.
Run by scripts/bench with Debian's /usr/bin/python3.
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import strov  # noqa: E402

FOUR = ["i0", "d0", "flag", "grade"]


def make_frame(n):
    rng = np.random.default_rng(n)
    nullable = pd.array(rng.integers(-1000, 1000, n, dtype=np.int32), dtype="Int32")
    nullable[rng.random(n) < 0.1] = None
    doubles = rng.random(n) * 1e6
    doubles[rng.random(n) < 0.1] = np.nan
    many = np.array(["id-%d" % i for i in range(n)], dtype=object)
    return pd.DataFrame({
        "i0": rng.integers(-(1 << 30), 1 << 30, n, dtype=np.int32),
        "i1": rng.integers(0, 100, n, dtype=np.int32),
        "n0": nullable,
        "n1": pd.array(rng.integers(0, 10, n, dtype=np.int32), dtype="Int32"),
        "f0": rng.random(n).astype(np.float32),
        "f1": (rng.integers(0, 1 << 20, n) * 0.5).astype(np.float32),
        "d0": doubles,
        "d1": rng.standard_normal(n),
        "flag": rng.random(n) < 0.5,
        "grade": pd.Categorical.from_codes(rng.integers(0, 5, n), categories=list("ABCDE")),
        "key": pd.Categorical.from_codes(rng.permutation(n), categories=pd.Index(many)),
    }, index=pd.Index(["row-%08d" % i for i in range(n)], name="label"))


def seconds(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def medians(pairs, repetitions):
    """Median seconds of each function of pairs, run alternated so that a
    drift of the machine's load hits all of them."""
    times = {name: [] for name, _ in pairs}
    for _ in range(repetitions):
        for name, function in pairs:
            times[name].append(seconds(function))
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    n = args.rows
    strov_path = os.path.join(args.dir, "py-pandas.strov")
    csv_path = os.path.join(args.dir, "py-pandas.csv")
    frame = make_frame(n)
    first = n // 2
    try:
        written = medians([("strov.write", lambda: strov.write(strov_path, frame)),
                           ("to_csv", lambda: frame.to_csv(csv_path))], args.repetitions)
        # The same frame comes back: the comparison times the same content.
        pd.testing.assert_frame_equal(strov.read(strov_path).to_pandas(), frame)
        read = medians([
            ("strov whole", lambda: strov.read(strov_path).to_pandas()),
            ("read_csv", lambda: pd.read_csv(csv_path, index_col=0)),
            ("strov one column", lambda: strov.read(strov_path, columns=["i0"]).to_pandas()),
            ("strov four columns", lambda: strov.read(strov_path, columns=FOUR).to_pandas()),
            ("strov ten rows", lambda: strov.read(strov_path, columns=FOUR, rows=slice(first, first + 10)).to_pandas()),
            ("strov.open one column, no index", lambda: _one_column_lazily(strov_path)),
        ], args.repetitions)
        for name, value in list(written.items()) + list(read.items()):
            print("python %s, %d rows: %.1f ms" % (name, n, value * 1000), file=sys.stderr)
        print("python strov file %.1f MB, CSV %.1f MB" % (os.path.getsize(strov_path) / 1e6,
                                                          os.path.getsize(csv_path) / 1e6), file=sys.stderr)
        print("ratio py_read_vs_csv %.3f" % (read["strov whole"] / read["read_csv"]))
        print("ratio py_read_one_column_share %.3f" % (read["strov one column"] / read["strov whole"]))
        print("ratio py_read_10_rows_share %.3f" % (read["strov ten rows"] / read["strov four columns"]))
        print("ratio py_write_vs_csv %.3f" % (written["strov.write"] / written["to_csv"]))
    finally:
        for p in (strov_path, csv_path):
            if os.path.exists(p):
                os.remove(p)


def _one_column_lazily(path):
    with strov.open(path) as ds:
        return ds["i0"][:]


if __name__ == "__main__":
    main()
