#!/usr/bin/env bash
# The tool's reading commands on files a user may meet: appended files,
# unfinished runs, paths that are no dataset, names that are not UTF-8.
# Usage: reading_test.sh CASE STROV WRITE_RUNS
set -uo pipefail
case_name=$1
strov=$2
write_runs=$3
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

case_runs() {
  # version runs empty-runs | the ok line
  while read -r version runs empty expected; do
    file="v${version}r${runs}e${empty}.strov"
    # shellcheck disable=SC2086
    "$write_runs" "$version" "$file" "$runs" ${empty//,/ } || fail "writing $file"
    verify_expect "$file" 0 "ok: column names and row labels match their digests as written in $expected" "ok"
  done <<'CASES'
3 1 0 1 run
3 2 0 2 runs
3 3 0 3 runs
2 1 0 1 run
2 2 0 2 runs
2 3 0 3 runs
3 3 2 3 runs
3 5 0 5 runs
3 6 0 6 runs
2 6 2,4 6 runs
3 12 0 12 runs
2 12 4,9 12 runs
CASES
  for runs in 1 3 6 12; do
    "$write_runs" 3 renamed.strov $runs || fail "writing renamed.strov"
    q renamed.strov "UPDATE col_data SET name = 'renamed' WHERE id = 1;"
    out=$("$strov" verify renamed.strov)
    expect_eq "renamed in $runs: status" 1 $?
    grep -q "^problem: metadata: col_data field_MD5 is [0-9a-f]\\{32\\} but the column names give [0-9a-f]\\{32\\}, and no split of them into the $runs runs\\? the row labels tell gives it\$" <<<"$out" ||
      fail "renamed column in $runs runs not named: $out"
    grep -qx '1 problem' <<<"$out" || fail "renamed in $runs: only the column digest is a problem: $out"
  done
  # A thousand runs: one column in the 601st is found, and its new name
  # refuted, every way; a steady split is found among too many to try.
  "$write_runs" 3 one.strov --plan 0x600,1,0x399 || fail "writing one.strov"
  verify_expect one.strov 0 "ok: column names and row labels match their digests as written in 1000 runs" "ok"
  q one.strov "UPDATE col_data SET name = 'renamed';"
  out=$("$strov" verify one.strov)
  expect_eq "renamed in 1000 runs: status" 1 $?
  grep -q "^problem: metadata: col_data field_MD5 is [0-9a-f]\{32\} but the column names give [0-9a-f]\{32\}, and no split of them into the 1000 runs the row labels tell gives it\$" <<<"$out" ||
    fail "renamed column in 1000 runs not named: $out"
  "$write_runs" 3 steady.strov --plan 3,2x999 || fail "writing steady.strov"
  verify_expect steady.strov 0 "ok: column names and row labels match their digests as written in 1000 runs" "ok"
  # 0 to 3 columns a run with no pattern: too many splits to try, so the
  # digests are not checked, and the status says so.
  plan=$(/usr/bin/python3 -c '
x = 1
plan = []
for i in range(1000):
    x = (x * 1103515245 + 12345) % 2**32
    plan.append(str((x >> 16) % 4))
print(",".join(plan))')
  "$write_runs" 3 odd.strov --plan "$plan" || fail "writing odd.strov"
  verify_expect odd.strov 3 "not checked: digests: the row labels tell 1000 runs; the 1509 column names split into them in about 10^730 ways, too many to try within 20000000 digest blocks, and no steady split (the first run any number, every later run the same number) gives their digest" "not checked"
  # A problem outweighs what was not checked.
  q odd.strov "UPDATE col_data SET data = X'00' WHERE id = 1;"
  verify_expect odd.strov 1 "1 problem"
}

case_label_less() {
  # A host may write columns and no labels: verify says so, and export and
  # head show the columns alone.
  for version in 3 2; do
    "$write_runs" $version bare$version.strov --plan 2 --no-labels || fail "writing bare$version.strov"
    verify_expect bare$version.strov 0 "ok: row labels: none, the file was written without them" "ok"
    "$strov" export bare$version.strov bare$version.csv || fail "export of bare$version.strov"
    expect_eq "export of bare$version.strov" "flags,count
true,-3
false,997
true,
true,2997
false,3997
true,4997
true,5997
false,6997
true,7997" "$(cat bare$version.csv)"
    expect_eq "head of bare$version.strov" $'flags  count\ntrue      -3\nfalse    997\ntrue      NA\n... 6 more rows' \
      "$("$strov" head -n 3 bare$version.strov)"
  done
  # Without columns either: a header cell and no rows.
  "$write_runs" 3 empty.strov --plan 0 --no-labels || fail "writing empty.strov"
  verify_expect empty.strov 0 "ok: row labels: none, the file was written without them" "ok"
  expect_eq "export of empty.strov" '""' "$("$strov" export empty.strov -)"
}

case_append_label_less() {
  # The library reopens a file with one row for each label, so a file whose
  # columns hold rows but that has no labels takes no CSV at all: append
  # refuses and leaves it byte for byte. A file with labels takes one.
  awk 'BEGIN { print "extra"; for (i = 1; i <= 9; i++) print i * 10 }' > nine.csv
  for version in 3 2; do
    local d=bare$version.strov
    "$write_runs" $version "$d" --plan 2 --no-labels || fail "writing $d"
    cp "$d" before.strov
    "$strov" append nine.csv "$d" 2>err.txt
    expect_eq "v$version label-less: status" 1 $?
    expect_eq "v$version label-less: message" \
      "strov: $d has 9 rows but no row labels, and its library reopens it with one row for each label: the columns appended would not fit it; $d was not changed" \
      "$(cat err.txt)"
    cmp -s before.strov "$d" || fail "v$version label-less: the file changed"
    [ -e "$d-journal" ] && fail "v$version label-less: a journal was left"
    printf 'extra\n' > none.csv
    "$strov" append none.csv "$d" 2>/dev/null
    expect_eq "v$version label-less, no rows: status" 1 $?
    cmp -s before.strov "$d" || fail "v$version label-less, no rows: the file changed"

    local l=labelled$version.strov
    "$write_runs" $version "$l" --plan 2 || fail "writing $l"
    "$strov" append --quiet nine.csv "$l" || fail "v$version labelled: append"
    expect_eq "v$version labelled: appended" "$(tail -n +2 nine.csv | paste -sd' ')" \
      "$("$strov" export --no-labels --columns extra "$l" - | tail -n +2 | paste -sd' ')"
    verify_expect "$l" 0 "ok"
  done
}

case_unfinished() {
  "$write_runs" 3 hot.strov 1 || fail "writing hot.strov"
  before=$(q hot.strov "SELECT hex(data) FROM col_data;")
  # A run killed mid-way: the one-page cache makes SQLite write the journal
  # and the file before the commit that never comes.
  printf 'PRAGMA cache_size=1;\nBEGIN;\nUPDATE col_data SET data = zeroblob(200000);\n.shell kill -9 $PPID\n' |
    sqlite3 hot.strov >/dev/null 2>&1
  [ -s hot.strov-journal ] || fail "no hot journal was left"
  for command in inspect verify export; do
    if [ $command = export ]; then
      "$strov" export hot.strov out.csv >out.txt 2>err.txt && fail "export of a hot file succeeded"
    else
      "$strov" $command hot.strov >out.txt 2>err.txt && fail "$command of a hot file succeeded"
    fi
    grep -qF "hot.strov: the file holds an unfinished run; its journal hot.strov-journal restores the previous state (strov recover hot.strov rolls the run back)" out.txt err.txt ||
      fail "$command: hot journal not told: $(cat out.txt err.txt)"
  done
  verify_expect hot.strov 1 # status only
  out=$("$strov" recover hot.strov)
  expect_eq "recover status" 0 $?
  grep -qx ok <<<"$out" || fail "recover does not verify: $out"
  [ -e hot.strov-journal ] && fail "the journal is still there"
  expect_eq "recover restored the data" "$before" "$(q hot.strov "SELECT hex(data) FROM col_data;")"
}

case_paths() {
  mkdir folder
  mkfifo pipe
  # path | message
  while IFS='|' read -r path message; do
    for command in inspect verify export; do
      if [ $command = export ]; then
        timeout 10 "$strov" export "$path" out.csv >out.txt 2>err.txt
      else
        timeout 10 "$strov" $command "$path" >out.txt 2>err.txt
      fi
      expect_eq "$command $path: status" 1 $?
      grep -qF "$path: $message" out.txt err.txt || fail "$command $path: $(cat out.txt err.txt)"
    done
  done <<'CASES'
folder|is a directory
pipe|is not a regular file
missing.strov|No such file or directory
CASES
  timeout 10 "$strov" recover folder 2>err.txt
  expect_eq "recover folder" 1 $?
  grep -qF "folder: is a directory" err.txt || fail "recover folder: $(cat err.txt)"
}

case_schema() {
  "$write_runs" 3 base.strov 1 || fail "writing base.strov"
  # SQL | the problem verify names
  while IFS='|' read -r sql problem; do
    cp base.strov s.strov
    q s.strov "$sql"
    verify_expect s.strov 1 "problem: $problem"
  done <<'CASES'
CREATE TRIGGER t AFTER INSERT ON col_data BEGIN DELETE FROM row_data; END;|unexpected trigger t on col_data
CREATE VIEW v AS SELECT 1;|unexpected view v
CREATE INDEX i ON row_data(label);|unexpected index i on row_data
CREATE TABLE extra(x);|unexpected table extra
CASES
  # The hostile shapes of a dataset: verify names them, inspect never hangs.
  cp base.strov view.strov
  q view.strov "DROP TABLE meta_data; CREATE VIEW meta_data(table_name, name, value, aux) AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT 'STROV', 'version', '3', x FROM r;"
  timeout 20 "$strov" inspect view.strov 2>err.txt
  expect_eq "recursive view: inspect status" 1 $?
  grep -qF "meta_data is a view, not a table" err.txt || fail "recursive view: $(cat err.txt)"
  cp base.strov desc.strov
  q desc.strov "CREATE TABLE c2 ( id INTEGER PRIMARY KEY DESC, name TEXT, type INT, format INT, string_values BLOB, data BLOB ); INSERT INTO c2 SELECT * FROM col_data; UPDATE c2 SET id = 'x'; DROP TABLE col_data; ALTER TABLE c2 RENAME TO col_data;"
  out=$(timeout 20 "$strov" verify desc.strov)
  expect_eq "DESC id: verify status" 1 $?
  grep -q '^problem: table col_data: column "id" has the clause DESC$' <<<"$out" || fail "DESC id: $out"
  # An aux field named rowid hides SQLite's row key: export reads by id.
  "$write_runs" 3 keys.strov 3 || fail "writing keys.strov"
  "$strov" export keys.strov plain.csv || fail "export of keys.strov"
  q keys.strov "ALTER TABLE col_data ADD COLUMN rowid; UPDATE col_data SET rowid = (SELECT COUNT(*) FROM col_data) + 1 - id;"
  "$strov" export keys.strov keys.csv || fail "export with an aux field named rowid"
  cmp -s plain.csv keys.csv || fail "an aux field named rowid changed the export: $(diff plain.csv keys.csv | head -5)"
  # A generated column is refused before any row is read, so never evaluated.
  cp base.strov generated.strov
  q generated.strov "ALTER TABLE col_data ADD COLUMN g AS (length(printf('%.*c', 300000000, 'x'))) VIRTUAL;"
  timeout 20 "$strov" inspect generated.strov 2>err.txt
  expect_eq "generated column: inspect status" 1 $?
  grep -qF 'table col_data: column "g" is a generated column' err.txt || fail "generated column: $(cat err.txt)"
}

case_json() {
  "$write_runs" 3 j.strov 1 || fail "writing j.strov"
  q j.strov "UPDATE col_data SET name = CAST(X'61FF62C3A9' AS TEXT); INSERT INTO meta_data VALUES ('STROV', 'odd', CAST(X'C0AF0A' AS TEXT), X'00FF');"
  "$strov" inspect --json j.strov >j.json || fail "inspect --json"
  /usr/bin/python3 - j.json <<'PY' || fail "inspect --json: not the JSON expected: $(cat j.json)"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert doc["version"] == 3 and doc["minor_version"] == 2 and doc["rows"] == 9, doc
column = doc["columns"][0]
assert column["name"].encode("utf-8", "surrogateescape") == b"a\xffb\xc3\xa9", column
assert isinstance(column["type"], int) and isinstance(column["bytes"], int)
odd = [e for e in doc["metadata"] if e["name"] == "odd"][0]
assert odd["value"].encode("utf-8", "surrogateescape") == b"\xc0\xaf\n", odd
assert odd["aux"].encode("utf-8", "surrogateescape") == b"\x00\xff", odd
PY
}

"case_$case_name"
finish
