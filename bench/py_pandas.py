"""strov against pandas' CSV on the same frame, and the cost of reading a
part of a file against reading it whole.

The frame: 10^6 rows of 8 numeric columns (int32, nullable Int32 with
missing values, float32, float64 with NaN, two of each), a bool, a
categorical of 5 values, one of 10^6 values, and string labels as its named
index. The strov file is strov.write's (version 3); the CSV is
DataFrame.to_csv's, read back with pandas.read_csv(index_col=0), which is
what a pandas user does with it.

Each run is a process of its own (this script re-executed with --child),
its imports and the library's load untimed; a line is 7 pairs in
alternating order. Prints a Markdown table, then the median of each line's
pairs' ratios:
  ratio py_read_vs_csv            strov.read(p).to_pandas() / pandas.read_csv
  ratio py_read_one_column_share  strov.read(p, columns=[one int column]).to_pandas() / the whole read
  ratio py_read_10_rows_share     10 rows of 4 columns / those 4 columns whole (both read(...).to_pandas())
  ratio py_read_open_one_column_share  strov.open(p)["i0"][:] (no index) / the whole read
  ratio py_write_vs_csv           strov.write / DataFrame.to_csv
Every strov read includes the frame's index, the labels of the rows read.
Run by scripts/bench with Debian's /usr/bin/python3.
"""

import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import strov  # noqa: E402
from paired import hold_free_memory, paired, verdict  # noqa: E402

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


def timed_child(case, directory, rows):
    """One run in this process: its set-up untimed, then its part timed;
    prints the seconds."""
    import pickle

    strov_path = os.path.join(directory, "py-pandas.strov")
    csv_path = os.path.join(directory, "py-pandas.csv")
    from strov import _reader_calls
    _reader_calls.reader()  # the library loaded before the clock starts
    frame = None
    if case in ("strov_write", "to_csv"):
        with open(os.path.join(directory, "py-pandas.pickle"), "rb") as f:
            frame = pickle.load(f)
    out = os.path.join(directory, "py-pandas-%d" % os.getpid())
    first = rows // 2
    cases = {
        "strov_whole": lambda: strov.read(strov_path).to_pandas(),
        "read_csv": lambda: pd.read_csv(csv_path, index_col=0),
        "strov_one_column": lambda: strov.read(strov_path, columns=["i0"]).to_pandas(),
        "strov_four_columns": lambda: strov.read(strov_path, columns=FOUR).to_pandas(),
        "strov_ten_rows": lambda: strov.read(strov_path, columns=FOUR, rows=slice(first, first + 10)).to_pandas(),
        "strov_open_one_column": lambda: _one_column_lazily(strov_path),
        "strov_write": lambda: strov.write(out, frame),
        "to_csv": lambda: frame.to_csv(out),
    }
    hold_free_memory()
    start = time.perf_counter()
    cases[case]()
    seconds = time.perf_counter() - start
    if os.path.exists(out):
        os.remove(out)
    print("%.9f" % seconds)


# (ratio name, numerator, denominator, goal)
LINES = [
    ("py_read_vs_csv", "strov_whole", "read_csv", 0.30),
    ("py_read_one_column_share", "strov_one_column", "strov_whole", 0.10),
    ("py_read_10_rows_share", "strov_ten_rows", "strov_four_columns", 0.02),
    ("py_read_open_one_column_share", "strov_open_one_column", "strov_whole", None),
    ("py_write_vs_csv", "strov_write", "to_csv", 0.50),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--child")
    args = parser.parse_args()
    if args.child:
        return timed_child(args.child, args.dir, args.rows)
    import pickle

    n = args.rows
    strov_path = os.path.join(args.dir, "py-pandas.strov")
    csv_path = os.path.join(args.dir, "py-pandas.csv")
    pickle_path = os.path.join(args.dir, "py-pandas.pickle")
    frame = make_frame(n)
    try:
        strov.write(strov_path, frame)
        frame.to_csv(csv_path)
        with open(pickle_path, "wb") as f:
            pickle.dump(frame, f)
        # The same frame comes back: the comparison times the same content.
        pd.testing.assert_frame_equal(strov.read(strov_path).to_pandas(), frame)
        os.sync()  # no writeback of the new files during the runs
        print("\n| Python, %d rows, each run a process of its own | ms | baseline | ms | ratio (spread of %d pairs) "
              "| goal |\n|---|---|---|---|---|---|" % (n, args.pairs))
        results = []
        for name, a, b, goal in LINES:
            child = [__file__, "--dir", args.dir, "--rows", str(n), "--child"]
            line = paired(child + [a], child + [b], args.pairs)
            print("| %s | %.1f | %s | %.1f | %s %s | %s |" % (a, line.a * 1e3, b, line.b * 1e3, line.spread(),
                                                             verdict(line.ratio, goal),
                                                             "report" if goal is None else "<= %.2f" % goal))
            results.append(("ratio %s %.3f %s" % (name, line.ratio, verdict(line.ratio, goal))).rstrip())
        print("python strov file %.1f MB, CSV %.1f MB" % (os.path.getsize(strov_path) / 1e6,
                                                          os.path.getsize(csv_path) / 1e6), file=sys.stderr)
        print("\n".join(results))
    finally:
        for p in (strov_path, csv_path, pickle_path):
            if os.path.exists(p):
                os.remove(p)


def _one_column_lazily(path):
    with strov.open(path) as ds:
        return ds["i0"][:]


if __name__ == "__main__":
    main()
