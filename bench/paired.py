"""Pairs of timed runs, each run a process of its own, for the Python
benchmarks: A B, then B A, and so on, so that neither always runs first;
a line's ratio is the median of its pairs' ratios, with their spread.

A script using it re-executes itself for each run with the arguments the
caller gives (a contender's name among them); that process does its own
untimed set-up, times its part and prints the seconds as the last word of
its standard output.
"""

import statistics
import subprocess
import sys


def run(arguments):
    """Seconds of one run: a process of /usr/bin/python3 (the interpreter
    running this) with arguments."""
    out = subprocess.run([sys.executable] + list(arguments), check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


class Line:
    """The pairs of one ratio line: medians of each side, the median of the
    pairs' ratios and their spread."""

    def __init__(self, a_times, b_times):
        ratios = [a / b for a, b in zip(a_times, b_times)]
        self.a = statistics.median(a_times)
        self.b = statistics.median(b_times)
        self.ratio = statistics.median(ratios)
        self.low = min(ratios)
        self.high = max(ratios)

    def spread(self):
        return "%.3f (%.3f-%.3f)" % (self.ratio, self.low, self.high)


def paired(a_arguments, b_arguments, pairs=7, runner=run):
    """Times a against b over pairs pairs in alternating order."""
    a_times, b_times = [], []
    for k in range(pairs):
        if k % 2 == 0:
            a_times.append(runner(a_arguments))
            b_times.append(runner(b_arguments))
        else:
            b_times.append(runner(b_arguments))
            a_times.append(runner(a_arguments))
    return Line(a_times, b_times)


def verdict(value, goal):
    """"met" or "missed" against a goal of at most goal; empty without one."""
    if goal is None:
        return ""
    return "met" if value <= goal else "missed"


def hold_free_memory(size=512 << 20):
    """Called in a timed child right before its clock starts: touches size
    bytes of fresh memory, in huge pages where the kernel gives them, and
    frees it. A virtual machine that hands free memory back to its host
    pays a fault on the host at the first touch of such a page; touching
    first puts pages the guest holds at the head of its free lists, so that
    every contender starts alike (bench/README.md)."""
    import mmap

    import numpy as np

    # Private: a shared mapping would be the file system's memory, never
    # in huge pages.
    block = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    if hasattr(mmap, "MADV_HUGEPAGE"):
        block.madvise(mmap.MADV_HUGEPAGE)
    view = np.frombuffer(block, dtype=np.uint8)
    view.fill(1)
    del view
    block.close()
