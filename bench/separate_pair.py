"""The durable whole dataset, each run a program of its own (the benchmark
re-executed for one timed run), pairs in alternating order: the library
against HDF5, against the SQLite floor program, and against itself (A/A, the
noise of the run). These are the pairs the harness times in forked children,
measured as independent programs would measure them, so that the two can be
held side by side: each separate ratio should be within 1.3 x of the
harness's line of the same name.

Usage: /usr/bin/python3 bench/separate_pair.py --bench BUILD/bench/strov_bench
--dir DIR [--pairs 7]. Prints one Markdown line per pair and
"ratio NAME_separate X".
"""

import argparse
import subprocess

from paired import paired, verdict

LIBRARY = "whole-v3-durable-timed"
PAIRS = [
    ("the same, run again (A/A: the noise of this run)", LIBRARY, "report", None,
     "dataset_v3_1e6_durable_a_vs_a"),
    ("HDF5, durable", "whole-hdf5-durable-timed", "<= 1.5", 1.5, "v3_whole_vs_hdf5_durable"),
    ("floor: SQLite direct, same content, 64 KiB pages, labels in one statement, durable",
     "whole-floor-durable-timed", "<= 1.10", 1.10, "v3_whole_vs_floor"),
]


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
    print("\n| each run a program of its own | baseline | N | library (ms) | baseline (ms) "
          "| ratio (spread of the pairs) | goal |\n|---|---|---|---|---|---|---|")
    lines = []
    for baseline, contender, goal, limit, name in PAIRS:
        line = paired(LIBRARY, contender, args.pairs, runner=lambda c: run(args.bench, args.dir, c))
        verdict_text = verdict(line.ratio, limit)
        print("| v3 whole dataset, durable | %s | 1e6 | %.1f | %.1f | %s%s | %s |" %
              (baseline, line.a * 1e3, line.b * 1e3, line.spread(), " " + verdict_text if verdict_text else "", goal))
        lines.append("ratio %s_separate %.4f" % (name, line.ratio))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
