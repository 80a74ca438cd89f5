#!/usr/bin/env bash
# Where strov import and export put their output: standard output, FIFOs and
# devices, symlinks, the input itself, modes, stale journals, signals and long
# names. Results are read back through SQLite and compared exactly.
# Usage: outputs_test.sh CASE STROV
set -uo pipefail
case_name=$1
strov=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

printf 'key,n,s\nk1,1,x\nk2,2,y\n' > t.csv
expected_csv=$'key,n,s\nk1,1,x\nk2,2,y'
"$strov" import --quiet --labels key t.csv t.strov || fail "import of the fixture"

# expect_fixture WHAT PATH: the dataset at PATH holds the fixture's rows,
# SQLite finds it sound, and no journal stands beside it.
expect_fixture() {
  expect_eq "$1: contents" $'k1 k2\n1|n|2|0100000002000000|\n2|s|21|04|78007900' \
    "$(q "$2" "SELECT group_concat(label, ' ') FROM row_data;
               SELECT id, name, type, hex(data), hex(string_values) FROM col_data ORDER BY id;")"
  expect_eq "$1: integrity" "ok" "$(q "$2" 'PRAGMA integrity_check;')"
  [ -e "$2-journal" ] && fail "$1: a journal stands beside $2"
}

case_streams() {
  # "-": standard output.
  expect_eq "export to -" "$expected_csv" "$("$strov" export t.strov -)"
  "$strov" import t.csv - 2>err.txt
  expect_eq "import to -: status" 2 $?
  expect_eq "import to -: message" \
    "strov: -: a dataset cannot be written to standard output (name a file; ./- for a file named -)" "$(cat err.txt)"

  # A FIFO with a reader gets the CSV and stays a FIFO.
  mkfifo pipe
  timeout 20 cat pipe > from-pipe.txt &  # bounded: a strov that never opens the FIFO leaves it waiting
  local reader=$!
  "$strov" export t.strov pipe || fail "export into a FIFO"
  wait "$reader"
  expect_eq "FIFO reader got the CSV" "$expected_csv" "$(cat from-pipe.txt)"
  [ -p pipe ] || fail "the FIFO was replaced"
  "$strov" import t.csv pipe 2>err.txt
  expect_eq "import into a FIFO: status" 2 $?
  expect_eq "import into a FIFO: message" "strov: pipe is a FIFO; a dataset is written only as a regular file" \
    "$(cat err.txt)"
  [ -p pipe ] || fail "import replaced the FIFO"

  # A device node of this directory: written into, never replaced.
  if mknod null-device c 1 3 2>/dev/null; then
    "$strov" export t.strov null-device || fail "export into a device"
    [ -c null-device ] || fail "the device node was replaced"
    "$strov" import t.csv null-device 2>err.txt
    expect_eq "import into a device: status" 2 $?
    expect_eq "import into a device: message" \
      "strov: null-device is a character device; a dataset is written only as a regular file" "$(cat err.txt)"
    [ -c null-device ] || fail "import replaced the device node"
  else
    echo "skipped: the device cases (mknod is not permitted here)"
  fi

  # A directory.
  mkdir dir
  for command in "import t.csv" "export t.strov"; do
    $strov $command dir 2>err.txt
    expect_eq "$command into a directory: status" 2 $?
    expect_eq "$command into a directory: message" "strov: dir: is a directory" "$(cat err.txt)"
  done
  expect_eq "nothing left" "" "$(leftovers . dir)"
}

case_links() {
  # A symlink is written at its target, in another directory; the link stays.
  mkdir elsewhere
  echo old > elsewhere/target.csv
  ln -s elsewhere/target.csv link.csv
  "$strov" export t.strov link.csv || fail "export through a link"
  [ -L link.csv ] || fail "export replaced the link"
  expect_eq "link still names its target" "elsewhere/target.csv" "$(readlink link.csv)"
  expect_eq "target holds the CSV" "$expected_csv" "$(cat elsewhere/target.csv)"
  mkdir sub
  ln -s ../elsewhere/target.strov sub/link.strov
  "$strov" import --quiet --labels key t.csv sub/link.strov || fail "import through a dangling link"
  [ -L sub/link.strov ] || fail "import replaced the link"
  expect_fixture "dataset at the link's target" elsewhere/target.strov
  "$strov" import --quiet --labels key t.csv sub/link.strov || fail "import through a link to a dataset"
  [ -L sub/link.strov ] || fail "second import replaced the link"
  expect_fixture "dataset replaced at the link's target" elsewhere/target.strov
  expect_eq "nothing left" "" "$(leftovers . sub elsewhere)"

  # With the target on another file system, a temporary file beside the link
  # could not be renamed over the target.
  local shm
  if shm=$(mktemp -d /dev/shm/strov-test.XXXXXX 2>/dev/null) && [ "$(stat -c %d "$shm")" != "$(stat -c %d .)" ]; then
    ln -s "$shm/far.csv" far.csv
    ln -s "$shm/far.strov" far.strov
    "$strov" export t.strov far.csv || fail "export through a link to another file system"
    expect_eq "CSV on another file system" "$expected_csv" "$(cat "$shm/far.csv")"
    "$strov" import --quiet --labels key t.csv far.strov || fail "import through a link to another file system"
    expect_fixture "dataset on another file system" "$shm/far.strov"
    expect_eq "nothing left on the other file system" "" "$(leftovers "$shm")"
  else
    echo "skipped: the other-file-system case (no /dev/shm on another device)"
  fi
  [ -n "$shm" ] && rm -rf "$shm"

  # The input as output, through any name: refused before anything is touched.
  cp t.csv same.csv
  cp t.strov same.strov
  ln -s same.csv same-link.csv
  ln same.csv same-hard.csv
  ln -s same.strov same-link.strov
  local row command input output message
  while IFS='|' read -r command input output message; do
    $strov $command "$input" "$output" 2>err.txt
    expect_eq "$command $input $output: status" 2 $?
    expect_eq "$command $input $output: message" "strov: $message" "$(cat err.txt)"
  done <<'ROWS'
import|same.csv|same.csv|same.csv is the input file; the output must be another file
import|same.csv|./same.csv|./same.csv is the input file same.csv under another name; the output must be another file
import|same.csv|same-link.csv|same-link.csv is the input file same.csv under another name; the output must be another file
import|same-link.csv|same-hard.csv|same-hard.csv is the input file same-link.csv under another name; the output must be another file
export|same.strov|same.strov|same.strov is the input file; the output must be another file
export|same-link.strov|same.strov|same.strov is the input file same-link.strov under another name; the output must be another file
export|same.strov|same-link.strov|same-link.strov is the input file same.strov under another name; the output must be another file
ROWS
  cmp -s same.csv t.csv || fail "the CSV input changed"
  cmp -s same.strov t.strov || fail "the dataset input changed"
  [ -L same-link.csv ] && [ -L same-link.strov ] || fail "a link was replaced"
  "$strov" export same.strov - > same.strov
  expect_eq "standard output as the input: status" 2 $?
}

case_modes() {
  umask 027
  local mode
  for mode in 600 640 604 755 4750; do
    printf 'old\n' > "out-$mode.csv"
    cp t.strov "out-$mode.strov"
    chmod "$mode" "out-$mode.csv" "out-$mode.strov"
    "$strov" export t.strov "out-$mode.csv" || fail "export over mode $mode"
    "$strov" import --quiet --labels key t.csv "out-$mode.strov" || fail "import over mode $mode"
    expect_eq "export keeps mode $mode" "$mode" "$(stat -c %a "out-$mode.csv")"
    expect_eq "import keeps mode $mode" "$mode" "$(stat -c %a "out-$mode.strov")"
    expect_eq "export over mode $mode: contents" "$expected_csv" "$(cat "out-$mode.csv")"
  done
  "$strov" export t.strov new.csv || fail "export to a new file"
  "$strov" import --quiet t.csv new.strov || fail "import to a new file"
  expect_eq "new CSV: default mode under umask 027" 640 "$(stat -c %a new.csv)"
  expect_eq "new dataset: default mode under umask 027" 640 "$(stat -c %a new.strov)"
  if [ "$(id -u)" = 0 ]; then
    cp t.strov owned.strov
    echo old > owned.csv
    chown 1234:5678 owned.strov owned.csv
    "$strov" export t.strov owned.csv || fail "export over another owner's file"
    "$strov" import --quiet t.csv owned.strov || fail "import over another owner's file"
    expect_eq "export keeps owner and group" "1234:5678" "$(stat -c %u:%g owned.csv)"
    expect_eq "import keeps owner and group" "1234:5678" "$(stat -c %u:%g owned.strov)"
  else
    echo "skipped: the owner cases (not run as root)"
  fi
  expect_eq "nothing left" "" "$(leftovers .)"
}

# A dataset and the hot journal of an unfinished run over it, as a killed
# append leaves them: copied while SQLite holds the run open.
make_hot_journal() {
  seq 1 3000 | sed '1i n' > many.csv
  "$strov" import --quiet many.csv running.strov || fail "import of many rows"
  sqlite3 running.strov >/dev/null <<SQL
PRAGMA cache_size = 1;
BEGIN;
UPDATE row_data SET label = label || 'a longer label, so that pages spill';
.system cp running.strov $1 && cp running.strov-journal $1-journal
ROLLBACK;
SQL
  [ -s "$1-journal" ] || fail "no hot journal was made"
}

case_journal() {
  make_hot_journal stale.strov
  "$strov" import --quiet --labels key t.csv stale.strov || fail "import over a file with a stale journal"
  expect_fixture "new file beside a stale journal" stale.strov
  expect_eq "nothing left" "" "$(leftovers .)"
  # The same journal beside its own file is hot: without it the file holds
  # the run's changed labels, and the first read rolls them back and deletes
  # the journal. Beside the new file it would have brought the old file's
  # pages in.
  make_hot_journal control.strov
  cp control.strov bare.strov
  [ "$(q bare.strov "SELECT COUNT(*) FROM row_data WHERE label GLOB '*longer*';")" -gt 0 ] ||
    fail "the control file holds no changed labels"
  expect_eq "the journal was hot: labels restored" "3000|0" \
    "$(q control.strov "SELECT COUNT(*), COUNT(CASE WHEN label GLOB '*longer*' THEN 1 END) FROM row_data;")"
  [ -e control.strov-journal ] && fail "the control journal was not rolled back"

  # A directory under the journal's name is no journal: the import is
  # refused, and the directory and what it holds stay where they are.
  cp t.strov held.strov
  mkdir held.strov-journal
  echo kept > held.strov-journal/kept
  "$strov" import --quiet --labels key t.csv held.strov 2>err.txt
  expect_eq "a directory as the journal: status" 1 $?
  expect_eq "a directory as the journal: message" \
    "strov: cannot move the stale journal held.strov-journal out of the way: Is a directory" "$(cat err.txt)"
  expect_eq "a directory as the journal: kept" kept "$(cat held.strov-journal/kept 2>&1)"
  cmp -s held.strov t.strov || fail "the file beside a directory journal changed"
  expect_eq "nothing left" "" "$(leftovers .)"

  # Nor is a FIFO: somebody else's, it stays where it is.
  cp t.strov piped.strov
  mkfifo piped.strov-journal
  "$strov" import --quiet --labels key t.csv piped.strov 2>err.txt
  expect_eq "a FIFO as the journal: status" 1 $?
  expect_eq "a FIFO as the journal: message" \
    "strov: cannot move the stale journal piped.strov-journal out of the way: it is not a regular file" "$(cat err.txt)"
  [ -p piped.strov-journal ] || fail "the FIFO journal was moved"
  cmp -s piped.strov t.strov || fail "the file beside a FIFO journal changed"
  rm piped.strov-journal piped.strov
  expect_eq "nothing left beside the FIFO" "" "$(leftovers .)"

  # An export into the input's journal would leave a CSV that SQLite takes
  # for the input's unfinished run: refused, by name and through a link.
  ln -s t.strov-journal to-journal.csv
  for output in t.strov-journal to-journal.csv; do
    "$strov" export t.strov "$output" 2>err.txt
    expect_eq "export into $output: status" 2 $?
    expect_eq "export into $output: message" \
      "strov: $output is where SQLite keeps the journal of t.strov, which would take the CSV for an unfinished run; the output must be another file" \
      "$(cat err.txt)"
  done
  [ -e t.strov-journal ] && fail "an export wrote the input's journal"
  rm to-journal.csv

  # The input is the output's journal, which the import would move aside and
  # delete as stale: refused by name and by identity, the input untouched.
  cp t.csv out.strov-journal
  ln -s out.strov-journal soft.csv
  ln out.strov-journal hard.csv
  cp t.csv linked.csv
  ln -s linked.csv linked.strov-journal
  mkdir real
  cp t.csv real/real.strov-journal
  ln -s real/real.strov via-link.strov
  local input output message
  while IFS='|' read -r input output message; do
    "$strov" import --quiet --labels key "$input" "$output" 2>err.txt
    expect_eq "import $input $output: status" 2 $?
    expect_eq "import $input $output: message" "strov: $message" "$(cat err.txt)"
    [ -e "$output" ] && fail "import $input $output: the output was written"
  done <<'ROWS'
out.strov-journal|out.strov|out.strov-journal is the input file, and the import deletes a stale journal of out.strov; the input must be another file
soft.csv|out.strov|out.strov-journal is the input file soft.csv under another name, and the import deletes a stale journal of out.strov; the input must be another file
hard.csv|out.strov|out.strov-journal is the input file hard.csv under another name, and the import deletes a stale journal of out.strov; the input must be another file
linked.csv|linked.strov|linked.strov-journal is the input file linked.csv under another name, and the import deletes a stale journal of linked.strov; the input must be another file
real/real.strov-journal|via-link.strov|real/real.strov-journal is the input file, and the import deletes a stale journal of via-link.strov; the input must be another file
ROWS
  for input in out.strov-journal hard.csv linked.csv real/real.strov-journal; do
    cmp -s "$input" t.csv || fail "the input $input changed"
  done
  [ -L soft.csv ] && [ -L linked.strov-journal ] || fail "a link was replaced"
  expect_eq "nothing left after the refusals" "" "$(leftovers . real)"
}

# interrupt SIGNAL COMMAND...: runs the command in the background, sends the
# signal once its temporary directory exists, and prints the exit status;
# "finished" when it ended first.
interrupt() {
  local signal=$1
  shift
  "$@" 2>/dev/null &
  local pid=$!
  until [ -n "$(leftovers .)" ] || ! kill -0 "$pid" 2>/dev/null; do :; done
  kill "-$signal" "$pid" 2>/dev/null
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] && echo finished || echo "$status"
}

case_signals() {
  # Background jobs of a script ignore SIGINT unless job control is on; strov
  # keeps an ignored signal ignored.
  set -m
  local rows=200000 signal number expected status
  wide_table() {
    awk -v rows="$rows" 'BEGIN { printf "k"; for (c = 1; c <= 20; c++) printf ",c%d", c; print "";
      for (r = 1; r <= rows; r++) { printf "r%d", r; for (c = 1; c <= 20; c++) printf ",%d.5", r + c; print "" } }' > wide.csv
    "$strov" import --quiet --labels k wide.csv wide.strov || fail "import of the wide table"
  }
  wide_table
  for signal in INT TERM HUP; do
    number=$(kill -l "$signal")
    expected=$((128 + number))
    for command in export import; do
      status=finished
      for attempt in 1 2 3 4 5; do
        echo kept > out.csv
        cp t.strov out.strov
        if [ "$command" = export ]; then
          status=$(interrupt "$signal" "$strov" export wide.strov out.csv)
        else
          status=$(interrupt "$signal" "$strov" import --quiet --labels k wide.csv out.strov)
        fi
        [ "$status" != finished ] && break
        rows=$((rows * 2))  # the command was faster than the signal
        wide_table
      done
      expect_eq "$command: SIG$signal status" "$expected" "$status"
      expect_eq "$command: SIG$signal left nothing" "" "$(leftovers .)"
      expect_eq "$command: SIG$signal kept the old CSV" kept "$(cat out.csv)"
      expect_fixture "$command: SIG$signal kept the old dataset" out.strov
    done
  done

  # Blocked on a FIFO that nobody reads yet: the signal ends it, and the FIFO
  # stays.
  mkfifo unread
  "$strov" export t.strov unread &
  local pid=$!
  sleep 0.2
  kill -INT "$pid"
  wait "$pid"
  expect_eq "export into an unread FIFO: SIGINT status" 130 $?
  [ -p unread ] || fail "the unread FIFO was replaced"
  expect_eq "unread FIFO: nothing left" "" "$(leftovers .)"
}

case_long_name() {
  # 250 bytes: the longest names leave no room for a suffix.
  local base
  base=$(printf 'n%.0s' $(seq 1 244))
  "$strov" export t.strov "$base.csvxx" || fail "export to a 250-byte name"
  expect_eq "250-byte CSV" "$expected_csv" "$(cat "$base.csvxx")"
  "$strov" import --quiet --labels key t.csv "$base.strov" || fail "import to a 250-byte name"
  expect_fixture "250-byte dataset" "$base.strov"
  expect_eq "nothing left" "" "$(leftovers .)"
}

"case_$case_name"
finish
