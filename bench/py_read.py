"""Reading a whole dataset into pandas: strov.read(p).to_pandas() against
h5py reading the same columns from an HDF5 file into the same DataFrame.

The dataset is the one of the whole-dataset scenario of strov_bench: 10^6
rows, 40 columns (10 int, 10 double, 8 float, 6 string of 100 texts, 3 bool,
3 Str4) and 8 to 16 byte labels. The strov file is written through the
version-3 library with the calls that scenario makes; the HDF5 file in its
layout (one dataset per column, the packed kinds as their bytes, string
columns as codes plus their list, labels as fixed-width strings).

Each read is a process of its own (this script re-executed with --child),
7 pairs in alternating order. Prints a Markdown line and "ratio
py_read_vs_h5py X", the median of the pairs' ratios (strov over h5py).
Run by scripts/bench with Debian's /usr/bin/python3.
"""

import argparse
import os
import sys
import time
from pathlib import Path

import h5py
import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import strov  # noqa: E402
from strov import _preparing, _writer_calls  # noqa: E402
from paired import hold_free_memory, paired, verdict  # noqa: E402

KINDS = ["int"] * 10 + ["double"] * 10 + ["float"] * 8 + ["string"] * 6 + ["bool"] * 3 + ["str4"] * 3
STRINGS = ["category %d" % k for k in range(100)]


def make_data(n):
    rng = np.random.default_rng(n)
    data = {
        "int": rng.integers(-(1 << 23), 1 << 23, n, dtype=np.int32),
        "double": rng.random(n) * 1e7,
        "float": (rng.integers(0, 1 << 24, n) * 0.25).astype(np.float32),
        "string": rng.integers(0, 100, n, dtype=np.int32),
        "bool": np.packbits(rng.random(n) < 0.5, bitorder="little"),
        "str4": rng.integers(0, 256, (n + 3) // 4, dtype=np.uint8),
    }
    widths = rng.integers(8, 17, n)
    labels = [("s%d" % i + "abcdefghijklmnop")[:max(w, len("s%d" % i))] for i, w in enumerate(widths)]
    return data, labels


def write_strov(path, n, data, labels):
    run = _writer_calls.Run(3)
    run.start(path, b"bench", n)
    for i, kind in enumerate(KINDS):
        name = ("c%02d" % i).encode()
        strings = {"string": STRINGS, "str4": STRINGS[:4]}.get(kind, [])
        library_kind = {"int": "int32", "float": "float32"}.get(kind, kind)
        run.add_column(_preparing.Prepared(name, library_kind, data[kind], [s.encode() for s in strings], 0))
    texts = _preparing.TextPointers(labels, "labels")  # holds the bytes the pointers point to
    run.add_labels(b"label", texts.pointers)
    run.end()


def write_hdf5(path, data, labels):
    with h5py.File(path, "w") as f:
        for i, kind in enumerate(KINDS):
            name = "c%02d" % i
            f.create_dataset(name, data=data[kind])
            if kind in ("string", "str4"):
                texts = STRINGS if kind == "string" else STRINGS[:4]
                f.create_dataset(name + "_strings", data=np.frombuffer(
                    ("\0".join(texts) + "\0").encode(), dtype=np.int8))
        f.create_dataset("row_labels", data=np.array(labels, dtype="S"))
        for key, value in [("source", "bench"), ("instrument", "simulated"), ("operator", "nobody"),
                           ("site", "here"), ("comment", "a whole dataset")]:
            f.attrs[key] = value


def _table(raw):
    return raw.tobytes().decode().split("\0")[:-1]


def _categorical(codes, table):
    inside = (codes >= 0) & (codes < len(table))
    return pd.Categorical.from_codes(np.where(inside, codes, -1), categories=pd.Index(table, dtype=object))


def read_hdf5(path, n):
    """The same DataFrame as strov's to_pandas, from the HDF5 file."""
    columns = {}
    with h5py.File(path, "r") as f:
        for i, kind in enumerate(KINDS):
            raw = f["c%02d" % i][()]
            if kind == "int":
                columns[i] = pd.arrays.IntegerArray(raw, raw == np.int32(-(2 ** 31)))
            elif kind == "double":
                columns[i] = np.where(raw == -np.inf, np.nan, raw)
            elif kind == "float":
                columns[i] = np.where(raw.view(np.uint32) == np.uint32(0xFF7FFFFF), np.float32(np.nan), raw)
            elif kind == "bool":
                columns[i] = np.unpackbits(raw, bitorder="little", count=n).astype(bool)
            elif kind == "string":
                columns[i] = _categorical(raw, _table(f["c%02d_strings" % i][()]))
            else:
                codes = np.stack([(raw >> s) & 3 for s in (0, 2, 4, 6)], axis=1).reshape(-1)[:n]
                columns[i] = _categorical(codes, _table(f["c%02d_strings" % i][()]))
        labels = f["row_labels"][()].astype(str)
    frame = pd.DataFrame(columns, index=pd.Index(labels, dtype=object, name="label"))
    frame.columns = pd.Index(["c%02d" % i for i in range(len(KINDS))], dtype=object)
    return frame


def timed_child(case, directory, n):
    """One run in this process, its imports and the library's load untimed;
    prints the seconds of the read."""
    from strov import _reader_calls
    _reader_calls.reader()
    hold_free_memory()
    start = time.perf_counter()
    if case == "strov":
        strov.read(os.path.join(directory, "py-read.strov")).to_pandas()
    else:
        read_hdf5(os.path.join(directory, "py-read.h5"), n)
    print("%.9f" % (time.perf_counter() - start))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--child")
    args = parser.parse_args()
    n = args.rows
    if args.child:
        return timed_child(args.child, args.dir, n)
    strov_path = os.path.join(args.dir, "py-read.strov")
    hdf5_path = os.path.join(args.dir, "py-read.h5")
    data, labels = make_data(n)
    write_strov(strov_path, n, data, labels)
    write_hdf5(hdf5_path, data, labels)
    try:
        # Same frame from both: the comparison times the same work.
        pd.testing.assert_frame_equal(strov.read(strov_path).to_pandas(), read_hdf5(hdf5_path, n))
        os.sync()  # no writeback of the new files during the runs
        child = [__file__, "--dir", args.dir, "--rows", str(n), "--child"]
        line = paired(child + ["strov"], child + ["h5py"], args.pairs)
        print("\n| Python read into pandas, %d x 40, each run a process of its own | strov (ms) | h5py (ms) "
              "| ratio (spread of %d pairs) | goal |\n|---|---|---|---|---|\n| strov.read(p).to_pandas() against h5py "
              "| %.1f | %.1f | %s %s | <= 1.0 |" % (n, args.pairs, line.a * 1e3, line.b * 1e3, line.spread(),
                                                  verdict(line.ratio, 1.0)))
        print("ratio py_read_vs_h5py %.3f %s" % (line.ratio, verdict(line.ratio, 1.0)))
    finally:
        for p in (strov_path, hdf5_path):
            if os.path.exists(p):
                os.remove(p)


if __name__ == "__main__":
    main()
