"""The durable whole dataset, library against HDF5, each run a program of its
own (the benchmark re-executed for one timed run), in alternating order: the
pair the in-process harness forks, measured the way an independent program
would, so that the two can be held side by side.

Usage: /usr/bin/python3 bench/separate_pair.py --bench BUILD/bench/strov_bench
--dir DIR [--pairs 7]. Prints one Markdown line and
"ratio v3_whole_vs_hdf5_durable_separate X".
"""

import argparse
import statistics
import subprocess


def run(bench, directory, contender):
    out = subprocess.run([bench, "--memory-child", contender, "0", "--dir", directory],
                         check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--pairs", type=int, default=7)
    args = parser.parse_args()
    library, hdf5, ratios = [], [], []
    for k in range(args.pairs):
        order = ["whole-v3-durable-timed", "whole-hdf5-durable-timed"]
        if k % 2:
            order.reverse()
        times = {name: run(args.bench, args.dir, name) for name in order}
        library.append(times["whole-v3-durable-timed"])
        hdf5.append(times["whole-hdf5-durable-timed"])
        ratios.append(library[-1] / hdf5[-1])
    ratio = statistics.median(ratios)
    print("| v3 whole dataset, durable, each run a program of its own | HDF5, durable | 1e6 | %.1f | %.1f | "
          "%.3f (%.3f-%.3f) %s | <= 1.5 |" % (statistics.median(library) * 1e3, statistics.median(hdf5) * 1e3, ratio,
                                              min(ratios), max(ratios), "met" if ratio <= 1.5 else "missed"))
    print("ratio v3_whole_vs_hdf5_durable_separate %.4f" % ratio)


if __name__ == "__main__":
    main()
