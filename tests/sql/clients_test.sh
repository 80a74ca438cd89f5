#!/usr/bin/env bash
# The extension as its users load it: the sqlite3 shell (.load) and Python's
# sqlite3 module (load_extension), over the complete file of each version.
# Usage: clients_test.sh shell|python LIBRARY WRITE_DATASETS SQLITE3 SOURCE_DIR
set -euo pipefail
group=$1 library=$2 write=$3 shell=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$write" "$work"
# SQLite adds the suffix and finds the entry point by the file's name.
stem=${library%.so}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect NAME EXPECTED ACTUAL
expect() {
  if [ "$2" != "$3" ]; then
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
    fail "$1"
  fi
}

shell_group() {
  local out
  out=$("$shell" -batch "$work/v3.strov" ".load $stem" ".headers on" ".nullvalue NULL" "SELECT rowid, * FROM strov")
  expect "version 3 rows" "rowid|label|flags|count|ratio|weight it's|colour|grade|bare grade
1|row0|1|-3|0.0|1.0e+300|red|a|0
2|row1|0|997|0.25|5.0e+299||d|3
3|row2|1|NULL|0.5|3.33333333333333e+299|grün||2
4|row3|1|2997|NULL|2.5e+299|red|bb|1
5|row4|0|3997|1.0|NULL||a|0
6|row5|1|4997|1.25|1.66666666666667e+299|NULL|d|3
7|row6|1|5997|1.5|1.42857142857143e+299|red||2
8|ré7|0|6997|1.75|1.25e+299||bb|1
9|row8|1|7997|2.0|1.11111111111111e+299|grün|a|0" "$out"
  out=$("$shell" -batch "$work/v2.strov" ".load $library" ".nullvalue NULL" \
    "SELECT colour, count(*), sum(count), typeof(flags) FROM strov WHERE rowid BETWEEN 2 AND 9 AND ratio > 0.3 GROUP BY colour ORDER BY colour")
  expect "version 2 grouped" "NULL|1|4997|integer
|2|10994|integer
grün|2|7997|integer
red|1|5997|integer" "$out"
  out=$("$shell" -batch "$work/v1.strov" ".load $stem" ".nullvalue NULL" \
    "SELECT rowid, label, flags, packed, typeof(weight), grade FROM strov WHERE rowid >= 8")
  expect "version 1 rows" "8|ré7|0|0|real|bb
9|row8|1|1|real|a" "$out"
  # Another database attached beside an ordinary one.
  "$shell" -batch "$work/plain.db" "CREATE TABLE grades(grade TEXT, points INT); INSERT INTO grades VALUES ('a', 4), ('bb', 3), ('d', 1);"
  out=$("$shell" -batch "$work/plain.db" ".load $stem" "ATTACH '$work/v3.strov' AS d" \
    "CREATE VIRTUAL TABLE temp.rows USING strov(d)" \
    "SELECT sum(points) FROM rows JOIN grades USING (grade)")
  expect "attached" "20" "$out"
  # Refusals reach the shell as SQL errors.
  if out=$("$shell" -batch "$work/v3.strov" ".load $stem" "DELETE FROM strov" 2>&1); then fail "a DELETE ran"; fi
  expect "delete refused" "Error: in prepare, table strov may not be modified" "$(printf '%s\n' "$out" | head -1)"
  if out=$("$shell" -batch "$work/plain.db" ".load $stem" "SELECT * FROM strov" 2>&1); then
    fail "a plain database read as a dataset"
  fi
  case $out in
    *"$work/plain.db: no table meta_data: not a dataset file"*) ;;
    *) fail "plain database: $out" ;;
  esac
}

python_group() {
  /usr/bin/python3 - "$stem" "$work" <<'EOF'
import sqlite3, sys

stem, work = sys.argv[1], sys.argv[2]

def connect(path):
    connection = sqlite3.connect(path)
    connection.enable_load_extension(True)
    connection.load_extension(stem)
    connection.enable_load_extension(False)
    return connection

c = connect(work + "/v3.strov")
cursor = c.execute("SELECT * FROM strov WHERE rowid IN (3, 4, 5, 6)")
names = [d[0] for d in cursor.description]
assert names == ["label", "flags", "count", "ratio", "weight it's", "colour", "grade", "bare grade"], names
rows = cursor.fetchall()
assert rows == [
    ("row2", 1, None, 0.5, 1e300 / 3, "gr\u00fcn", "", 2),
    ("row3", 1, 2997, None, 1e300 / 4, "red", "bb", 1),
    ("row4", 0, 3997, 1.0, None, "", "a", 0),
    ("row5", 1, 4997, 1.25, 1e300 / 6, None, "d", 3),
], rows
assert c.execute("SELECT count(*), sum(count) FROM strov").fetchone() == (9, 33976)

for version, total in (("v2", 9), ("v1", 9)):
    other = connect(work + "/" + version + ".strov")
    assert other.execute("SELECT count(*) FROM strov").fetchone() == (total,)
    assert other.execute("SELECT typeof(label), typeof(flags), typeof(colour) FROM strov WHERE rowid = 1").fetchone() \
        == ("text", "integer", "text")

try:
    c.execute("UPDATE strov SET count = 0")
    raise SystemExit("an UPDATE ran")
except sqlite3.OperationalError as e:
    assert str(e) == "table strov may not be modified", e

plain = sqlite3.connect(work + "/plain.db")
plain.execute("CREATE TABLE t(x)")
plain.commit()
plain.close()
try:
    connect(work + "/plain.db").execute("SELECT * FROM strov")
    raise SystemExit("a plain database read as a dataset")
except sqlite3.OperationalError as e:
    assert str(e) == work + "/plain.db: no table meta_data: not a dataset file", e
print("python: ok")
EOF
}

case $group in
  shell) shell_group ;;
  python) python_group ;;
  *) fail "no group $group" ;;
esac
