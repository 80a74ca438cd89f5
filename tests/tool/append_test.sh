#!/usr/bin/env bash
# strov append: a CSV's columns added to a version-3 or version-2 dataset in
# one reopened run. Refusals and failures leave the dataset byte for byte as
# it was; what is appended verifies, and export gives back both CSVs.
# Usage: append_test.sh CASE STROV
set -uo pipefail
case_name=$1
strov=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

printf 'k,a\nr1,1\nr2,2\nr3,3\n' > base.csv

case_matching() {
  printf 'k,b,c,d\nr1,x,1.50,TRUE\nr2,y,,False\nr3,,2.00,true\n' > add.csv
  printf 'e\n7\n8\n9\n' > plain.csv
  local version
  for version in 3 2; do
    "$strov" import --quiet --format "$version" --labels k base.csv "d$version.strov" || fail "import $version"
    "$strov" append --labels k add.csv "d$version.strov" 2>err.txt || fail "append $version: $(cat err.txt)"
    expect_eq "v$version: summary" $'"k": row labels\n"b": string, 1 missing\n"c": double, 1 missing\n"d": boolean, 0 missing' \
      "$(cat err.txt)"
    "$strov" append --quiet --type e=double plain.csv "d$version.strov" || fail "append $version without labels"
    expect_eq "v$version: columns" "a|2 b|5 c|3 d|1 e|3" \
      "$(q "d$version.strov" "SELECT name || '|' || type FROM col_data ORDER BY id;" | paste -sd' ')"
    expect_eq "v$version: labels unchanged" "r1 r2 r3" \
      "$(q "d$version.strov" "SELECT label FROM row_data ORDER BY id;" | paste -sd' ')"
    verify_expect "d$version.strov" 0 "ok: column names and row labels match their digests as written in 3 runs" "ok"
    expect_eq "v$version: export" $'k,a,b,c,d,e\nr1,1,x,1.50,TRUE,7\nr2,2,y,,False,8\nr3,3,,2.00,true,9' \
      "$("$strov" export "d$version.strov" -)"
    expect_eq "v$version: export of the appended columns" "$(cat plain.csv)" \
      "$("$strov" export --no-labels --columns e "d$version.strov" -)"
  done
  # A file whose labels the import made: they stay left out of the export.
  "$strov" import --quiet base.csv made.strov || fail "import with made labels"
  "$strov" append --quiet plain.csv made.strov || fail "append to made labels"
  expect_eq "made labels" $'k,a,e\nr1,1,7\nr2,2,8\nr3,3,9' "$("$strov" export made.strov -)"
  verify_expect made.strov 0 "ok"
}

# refused NAME STATUS MESSAGE ARGS...: append fails so and leaves the dataset
# (the last argument) byte for byte as it was, with no journal beside it.
refused() {
  local name=$1 status=$2 message=$3
  shift 3
  local dataset=${*: -1}
  cp "$dataset" before.strov
  "$strov" append "$@" 2>err.txt
  expect_eq "$name: status" "$status" $?
  expect_eq "$name: message" "$message" "$(cat err.txt)"
  cmp -s before.strov "$dataset" || fail "$name: the dataset changed"
  [ -e "$dataset-journal" ] && fail "$name: a journal was left"
}

case_refusals() {
  local version
  for version in 3 2; do
    local d="d$version.strov"
    "$strov" import --quiet --format "$version" --labels k base.csv "$d" || fail "import $version"
    printf 'b\n1\n2\n' > short.csv
    refused "v$version: too few rows" 1 \
      "strov: short.csv has 2 rows, $d has 3: the CSV must have one row for each of the dataset's; $d was not changed" \
      short.csv "$d"
    printf 'b\n1\n2\n3\n4\n' > long.csv
    refused "v$version: too many rows" 1 \
      "strov: long.csv has 4 rows, $d has 3: the CSV must have one row for each of the dataset's; $d was not changed" \
      long.csv "$d"
    printf 'k,b\nr1,1\nr3,2\nr2,3\n' > order.csv
    refused "v$version: labels out of order" 1 \
      "strov: order.csv:3: \"r3\" is not the label of row 2 of $d, \"r2\": the rows must come in the dataset's order; $d was not changed" \
      --labels k order.csv "$d"
    printf 'id,b\nr1,1\nr2,2\nr3,3\n' > other.csv
    refused "v$version: no such labels column" 1 "strov: --labels k: other.csv has no such column; $d was not changed" \
      --labels k other.csv "$d"
    printf 'b,a\n1,2\n3,4\n5,6\n' > existing.csv
    refused "v$version: a name the dataset has" 1 \
      "strov: column \"a\": $d already has a column of this name; $d was not changed" existing.csv "$d"
    printf 'b\nx\n2\n3\n' > typed.csv
    refused "v$version: a cell --type refuses" 1 \
      "strov: typed.csv:2: column \"b\": \"x\" is not an int32 (a whole number from -2147483647 to 2147483647) (--type b=int32); $d was not changed" \
      --type b=int32 typed.csv "$d"
    refused "v$version: a bad --type" 2 \
      "strov: --type b=int64: NAME=KIND, where KIND is bool, int32, double, str4 or string" --type b=int64 typed.csv "$d"
    refused "v$version: a CSV that is not there" 1 "strov: missing.csv: No such file or directory; $d was not changed" \
      missing.csv "$d"
  done
  "$strov" import --quiet --format 1 base.csv v1.strov || fail "import v1"
  printf 'b\n1\n2\n3\n' > b.csv
  refused "version 1" 1 \
    "strov: v1.strov is a version-1 dataset, which its library cannot reopen to append; v1.strov was not changed" \
    b.csv v1.strov
  echo "not a dataset" > junk.strov
  refused "not a dataset" 1 "strov: junk.strov: reading the schema: file is not a database; junk.strov was not changed" b.csv junk.strov
}

# A dataset of 100000 rows, and a CSV of its labels, a small column and about
# 4 MB of texts.
wide_csvs() {
  awk 'BEGIN { print "k,a"; for (i = 1; i <= 100000; i++) print "r" i "," i }' > big-base.csv
  awk 'BEGIN { print "k,small,big"; for (i = 1; i <= 100000; i++) printf "r%d,%d,text number %d, quoted for its comma\n", i, i % 3, i }' |
    sed 's/,\(text.*\)$/,"\1"/' > big-add.csv
}

case_failure() {
  # A file size limit a little above the dataset's: the first column fits,
  # the second does not, and the write fails with EFBIG half-way through
  # the run (SIGXFSZ ignored). The run is rolled back.
  wide_csvs
  local version size
  for version in 3 2; do
    local d="big$version.strov"
    "$strov" import --quiet --format "$version" --labels k big-base.csv "$d" || fail "import $version"
    cp "$d" before.strov
    size=$(( $(stat -c %s "$d") / 1024 + 200 ))
    (
      trap '' XFSZ
      ulimit -f "$size"
      "$strov" append --labels k big-add.csv "$d" 2>err.txt
    )
    expect_eq "v$version: status" 1 $?
    grep -q "the run was rolled back, $d is as it was\$" err.txt || fail "v$version: message: $(cat err.txt)"
    cmp -s before.strov "$d" || fail "v$version: the dataset changed"
    [ -e "$d-journal" ] && fail "v$version: a journal was left"
    verify_expect "$d" 0 "ok"
    # Without the limit the same append goes through.
    "$strov" append --quiet --labels k big-add.csv "$d" || fail "v$version: the append without a limit"
    expect_eq "v$version: appended" "a small big" "$(q "$d" "SELECT name FROM col_data ORDER BY id;" | paste -sd' ')"
  done
}

case_signals() {
  # A signal during the run rolls it back, and the tool dies of it.
  wide_csvs
  set -m # background jobs of a script ignore SIGINT otherwise
  local version signal status attempt
  for version in 3 2; do
    local d="big$version.strov"
    "$strov" import --quiet --format "$version" --labels k big-base.csv "$d" || fail "import $version"
    cp "$d" before.strov
    for signal in TERM INT; do
      status=finished
      for attempt in 1 2 3 4 5; do
        "$strov" append --quiet --labels k big-add.csv "$d" 2>/dev/null &
        local pid=$!
        # The run has begun once its journal is there.
        until [ -e "$d-journal" ] || ! kill -0 "$pid" 2>/dev/null; do :; done
        kill "-$signal" "$pid" 2>/dev/null
        wait "$pid"
        status=$?
        [ "$status" != 0 ] && break
        cp before.strov "$d" # the append was faster than the signal
        status=finished
      done
      expect_eq "v$version SIG$signal: status" "$((128 + $(kill -l "$signal")))" "$status"
      cmp -s before.strov "$d" || fail "v$version SIG$signal: the dataset changed"
      [ -e "$d-journal" ] && fail "v$version SIG$signal: a journal was left"
      verify_expect "$d" 0 "ok"
    done
  done
}

case_signals_late() {
  # Signals at every moment of the run, its end and the read-back after it:
  # the tool either dies of the signal with the dataset as it was, or the
  # run is stored and it exits 0 with a note, never both.
  wide_csvs
  set -m
  local version signal attempt status d start took delay stored=0 dead=0
  for version in 3 2; do
    d="late$version.strov"
    "$strov" import --quiet --format "$version" --labels k big-base.csv before.strov || fail "import $version"
    cp before.strov "$d"
    start=$(date +%s%N)
    "$strov" append --quiet --labels k big-add.csv "$d" || fail "v$version: an append without a signal"
    took=$((($(date +%s%N) - start) / 1000))
    for signal in TERM HUP; do
      for attempt in $(seq 0 14); do
        cp before.strov "$d"
        "$strov" append --quiet --labels k big-add.csv "$d" 2>err.txt &
        local pid=$!
        delay=$((took * (attempt + 4) / 16))
        sleep "$(printf '0.%06d' "$delay")"
        kill "-$signal" "$pid" 2>/dev/null
        wait "$pid"
        status=$?
        [ -e "$d-journal" ] && fail "v$version SIG$signal after ${delay}us: a journal was left"
        if [ "$status" = 0 ]; then
          stored=$((stored + 1))
          expect_eq "v$version SIG$signal: stored" "a small big" "$(q "$d" "SELECT name FROM col_data ORDER BY id;" | paste -sd' ')"
          [ -s err.txt ] && ! grep -qxF "strov: SIG$signal came after the run was stored: $d holds the appended columns" err.txt &&
            fail "v$version SIG$signal: the note: $(cat err.txt)"
        else
          dead=$((dead + 1))
          expect_eq "v$version SIG$signal after ${delay}us: status" "$((128 + $(kill -l "$signal")))" "$status"
          cmp -s before.strov "$d" || fail "v$version SIG$signal after ${delay}us: died of the signal with the dataset changed: $(cat err.txt)"
        fi
      done
    done
  done
  echo "stored $stored, rolled back $dead"
}

# alive PID: the process runs (or is stopped), not gone nor a zombie, which
# no one may reap here.
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

case_parent_killed() {
  # A SIGKILL of the tool during a version-2 append takes its run's process
  # with it: nothing is written after the tool has gone, and the journal
  # left rolls the file back. The run's process is held stopped while the
  # tool is killed, so that it cannot finish first.
  awk 'BEGIN { print "k,a"; for (i = 1; i <= 400000; i++) print "r" i "," i }' > base.csv
  awk 'BEGIN { print "k,t"; for (i = 1; i <= 400000; i++) print "r" i ",text number " i }' > add.csv
  "$strov" import --quiet --format 2 --labels k base.csv before.strov || fail "import"
  local attempt child tried=0
  for attempt in $(seq 1 10); do
    cp before.strov k.strov
    "$strov" append --quiet --labels k add.csv k.strov 2>/dev/null &
    local pid=$!
    child=
    until [ -n "$child" ] || ! kill -0 "$pid" 2>/dev/null; do child=$(pgrep -P "$pid"); done
    if [ -z "$child" ] || ! kill -STOP "$child" 2>/dev/null || ! alive "$child"; then
      wait "$pid" # the run was faster than the look
      continue
    fi
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    kill -CONT "$child" 2>/dev/null
    tried=$((tried + 1))
    # On a busy machine the run's process may take a while to act on the
    # signal: up to 20 s, looked at every 0.1 s.
    local waited=0
    while alive "$child" && [ "$waited" -lt 200 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    alive "$child" && fail "attempt $attempt: the run's process outlived the tool"
    "$strov" recover k.strov >/dev/null 2>&1
    cmp -s before.strov k.strov || fail "attempt $attempt: the file changed after the tool was killed"
    [ "$tried" -ge 3 ] && break
  done
  [ "$tried" -gt 0 ] || fail "the tool never was killed during its run"
}

"case_$case_name"
finish
