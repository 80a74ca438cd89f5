"""SQL over a dataset file through the strov_sql extension, against the same
query over a plain SQLite table holding the same values as rows.

Each measurement is a process of its own (this script run with --measure):
it opens the database, loads the extension, and times one statement from
its preparation (so the table's first use, which opens the file, counts) to
its last row. A line is 7 pairs in alternating order (A B, then B A), its
ratio the median of its pairs' ratios, with their spread.

  bench/sql_bench.py --extension LIB --write WRITE_DATASETS --dir DIR [--rows N] [--repetitions R]

Prints a Markdown table, then one "ratio NAME VALUE" line per goal.
"""
import argparse
import os
import sqlite3
import subprocess
import sys
import time

from paired import hold_free_memory, paired, verdict


def measure(database, extension, sql, connected):
    connection = sqlite3.connect(database)
    connection.enable_load_extension(True)
    connection.load_extension(extension)
    if connected:
        # The table's first use opens the file; here it comes before the timer.
        connection.execute("SELECT 1 FROM strov WHERE rowid = 0").fetchall()
    hold_free_memory()
    start = time.perf_counter()
    rows = connection.execute(sql).fetchall()
    elapsed = time.perf_counter() - start
    print(elapsed, repr(rows))


def run(database, extension, sql, connected):
    out = subprocess.run([sys.executable, __file__, "--measure", database, extension, sql, str(int(connected))],
                         check=True, capture_output=True, text=True).stdout.split(" ", 1)
    return float(out[0]), out[1].strip()


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--measure":
        measure(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == "1")
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--extension", required=True)
    parser.add_argument("--write", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--rows", type=int, default=10**6)
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()
    extension = os.path.abspath(args.extension)
    dataset = os.path.join(args.dir, "sql_rows.strov")
    plain = os.path.join(args.dir, "sql_plain.db")
    wide = os.path.join(args.dir, "sql_wide.db")
    for path in (dataset, plain, wide):
        if os.path.exists(path):
            os.remove(path)
    subprocess.run([args.write, "--rows", dataset, str(args.rows)], check=True)
    # The plain tables hold what the virtual table shows: i and x, and in the
    # wide one every column.
    for path, columns in ((plain, "i, x"), (wide, "label, i, x, s")):
        c = sqlite3.connect(path)
        c.enable_load_extension(True)
        c.load_extension(extension)
        c.execute("ATTACH ? AS d", (dataset,))
        c.execute("CREATE VIRTUAL TABLE temp.r USING strov(d)")
        c.execute("CREATE TABLE plain AS SELECT %s FROM r ORDER BY rowid" % columns)
        c.commit()
        c.close()

    full = "SELECT sum(i), sum(x) FROM strov"
    middle = args.rows // 2
    ranged = "SELECT sum(i), sum(x) FROM strov WHERE rowid BETWEEN %d AND %d" % (middle, middle + 100)
    # The strov statements count the table's first use (the reader opening
    # the file) unless "connected" says the table was used before the timer.
    contenders = {
        "strov: " + full: (dataset, full, False),
        "plain (i, x): SELECT sum(i), sum(x) FROM plain": (plain, "SELECT sum(i), sum(x) FROM plain", False),
        "plain (label, i, x, s): SELECT sum(i), sum(x) FROM plain": (wide, "SELECT sum(i), sum(x) FROM plain", False),
        "strov: 101-row rowid range": (dataset, ranged, False),
        "strov, connected: " + full: (dataset, full, True),
        "strov, connected: 101-row rowid range": (dataset, ranged, True),
    }
    results = {}

    def timed(name):
        database, sql, connected = contenders[name]
        elapsed, rows = run(database, extension, sql, connected)
        results[name] = rows
        return elapsed

    lines = [
        ("sql_full_scan_vs_plain", "strov: " + full, "plain (i, x): SELECT sum(i), sum(x) FROM plain", 1.0),
        ("sql_full_scan_vs_plain_all_columns", "strov: " + full,
         "plain (label, i, x, s): SELECT sum(i), sum(x) FROM plain", None),
        ("sql_rowid_range_vs_full_scan", "strov: 101-row rowid range", "strov: " + full, 0.02),
        ("sql_rowid_range_vs_full_scan_connected", "strov, connected: 101-row rowid range",
         "strov, connected: " + full, 0.02),
    ]
    print("\n| SQL, %d rows, each run a process of its own | ms | baseline | ms | ratio (spread of %d pairs) "
          "| goal |\n|---|---|---|---|---|---|" % (args.rows, args.repetitions))
    ratios = []
    for name, a, b, goal in lines:
        line = paired(a, b, args.repetitions, runner=timed)
        print("| %s | %.2f | %s | %.2f | %s %s | %s |" % (a, line.a * 1000, b, line.b * 1000, line.spread(),
                                                         verdict(line.ratio, goal),
                                                         "report" if goal is None else "<= %.2f" % goal))
        ratios.append(("ratio %s %.4f %s" % (name, line.ratio, verdict(line.ratio, goal))).rstrip())
    if results["strov: " + full] != results["plain (i, x): SELECT sum(i), sum(x) FROM plain"]:
        raise SystemExit("the sums differ: %r" % results)
    print("\n".join(ratios))

if __name__ == "__main__":
    main()
