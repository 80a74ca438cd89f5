#!/usr/bin/env bash
# The reading commands and recover around what SQLite finds beside a dataset
# file by itself: a journal that is not a regular file, a write-ahead log, a
# file in WAL mode, a run another process is writing now; and names SQLite
# would take for URIs. Nothing blocks, and nothing is created beside a file.
# Usage: guards_test.sh CASE STROV
set -uo pipefail
case_name=$1
strov=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

printf 'key,n,s\nk1,1,x\nk2,2,y\n' > t.csv
"$strov" import --quiet --labels key t.csv t.strov || fail "import of the fixture"

# run COMMAND FILE: the command, bounded (124 when it would block), its
# output in out.txt and err.txt, its status in $status.
run() {
  if [ "$1" = export ]; then
    timeout 20 "$strov" export "$2" out.csv >out.txt 2>err.txt
  else
    timeout 20 "$strov" "$1" "$2" >out.txt 2>err.txt
  fi
  status=$?
}

# A file whose run was killed while it had written pages into the file.
kill_a_run() {
  printf 'PRAGMA cache_size=1;\nBEGIN;\nUPDATE col_data SET data = zeroblob(200000);\n.shell kill -9 $PPID\n' |
    sqlite3 "$1" >/dev/null 2>&1
  [ -s "$1-journal" ] || fail "no hot journal beside $1"
}

case_side_files() {
  mkdir d
  # what | name beside d/s.strov | the reader's message
  while IFS='|' read -r what suffix message; do
    for command in inspect verify export recover; do
      cp t.strov d/s.strov
      case $what in
        fifo) mkfifo "d/s.strov$suffix" ;;
        directory) mkdir "d/s.strov$suffix" ;;
        file) : >"d/s.strov$suffix" ;;
      esac
      before=$(ls -A d)
      run $command d/s.strov
      expect_eq "$what s.strov$suffix, $command: status" 1 "$status"
      grep -qxF "strov: d/s.strov: $message" err.txt || grep -qxF "problem: d/s.strov: $message" out.txt ||
        fail "$what s.strov$suffix, $command: $(cat out.txt err.txt)"
      expect_eq "$what s.strov$suffix, $command: nothing created or removed" "$before" "$(ls -A d)"
      cmp -s t.strov d/s.strov || fail "$what s.strov$suffix, $command: the file changed"
      rm -rf d/*
    done
  done <<'CASES'
fifo|-journal|its journal d/s.strov-journal is not a regular file
directory|-journal|its journal d/s.strov-journal is not a regular file
fifo|-wal|a write-ahead log d/s.strov-wal lies beside it; dataset files never use one, and reading would create files beside it
directory|-wal|a write-ahead log d/s.strov-wal lies beside it; dataset files never use one, and reading would create files beside it
file|-wal|a write-ahead log d/s.strov-wal lies beside it; dataset files never use one, and reading would create files beside it
CASES
}

case_wal() {
  mkdir d
  cp t.strov d/w.strov
  expect_eq "WAL mode set" wal "$(sqlite3 d/w.strov 'PRAGMA journal_mode=WAL;')"
  expect_eq "the shell left no log" w.strov "$(ls -A d)"
  cp d/w.strov w-copy.strov
  for command in inspect verify export recover; do
    run $command d/w.strov
    expect_eq "WAL mode, $command: status" 1 "$status"
    grep -qF "d/w.strov: the file is in WAL mode, which dataset files never use" out.txt err.txt ||
      fail "WAL mode, $command: $(cat out.txt err.txt)"
    expect_eq "WAL mode, $command: nothing created beside it" w.strov "$(ls -A d)"
    cmp -s w-copy.strov d/w.strov || fail "WAL mode, $command: the file changed"
  done
}

case_names() {
  # ./file:x.strov is the dataset; x.strov, which the URI "file:x.strov"
  # names, is another one of three rows.
  cp t.strov file:x.strov
  printf 'key,n\na,1\nb,2\nc,3\n' > decoy.csv
  "$strov" import --quiet --labels key decoy.csv x.strov || fail "import of the decoy"
  cp x.strov decoy.strov
  run inspect file:x.strov
  expect_eq "inspect: status" 0 "$status"
  grep -qx "file: file:x.strov" out.txt && grep -qx "rows: 2" out.txt || fail "inspect read another file: $(cat out.txt)"
  run verify file:x.strov
  expect_eq "verify: status" 0 "$status"
  grep -qx "file:x.strov: version 3 dataset, 2 rows, 2 columns" out.txt || fail "verify: $(cat out.txt)"
  run export file:x.strov
  expect_eq "export: status" 0 "$status"
  expect_eq "export: the file of that name" $'key,n,s\nk1,1,x\nk2,2,y' "$(cat out.csv)"
  kill_a_run ./file:x.strov
  run recover file:x.strov
  expect_eq "recover: status" 0 "$status"
  grep -qx ok out.txt || fail "recover: $(cat out.txt err.txt)"
  [ -e file:x.strov-journal ] && fail "recover left the journal"
  cmp -s t.strov file:x.strov || fail "recover did not restore the file of that name"
  cmp -s decoy.strov x.strov || fail "the file the URI names changed"

  # An import's temporary file beside an output in a directory "file:sub".
  mkdir file:sub sub
  "$strov" import --quiet --labels key t.csv file:sub/y.strov || fail "import into file:sub"
  expect_eq "import into file:sub: the file" "ok" "$(q ./file:sub/y.strov 'PRAGMA integrity_check;')"
  expect_eq "import into file:sub: the URI's directory" "" "$(ls -A sub)"
  expect_eq "import into file:sub: nothing else" y.strov "$(ls -A file:sub)"
}

case_live() {
  seq 1 3000 | sed '1i n' > many.csv
  "$strov" import --quiet many.csv l.strov || fail "import of many rows"
  cp l.strov before.strov
  # The probe runs while SQLite's shell holds a run on the file: spilled
  # (its pages in the file) or small (in its cache, only the journal
  # written).
  cat > probe.sh <<PROBE
for command in inspect verify export recover; do
  if [ \$command = export ]; then
    timeout 20 "$strov" export l.strov out.csv >"\$1-\$command.out" 2>&1
  else
    timeout 20 "$strov" \$command l.strov >"\$1-\$command.out" 2>&1
  fi
  echo "\$?" >"\$1-\$command.status"
  [ -e l.strov-journal ] && echo kept >"\$1-\$command.journal"
done
PROBE
  sqlite3 l.strov >/dev/null <<SQL
PRAGMA cache_size = 1;
BEGIN;
UPDATE row_data SET label = label || 'a longer label, so that pages spill';
.system bash probe.sh spilled
ROLLBACK;
BEGIN;
UPDATE row_data SET label = 'changed' WHERE id = 1;
.system bash probe.sh small
ROLLBACK;
SQL
  for state in spilled small; do
    for command in inspect verify export recover; do
      expect_eq "$state, $command: status" 1 "$(cat $state-$command.status)"
      grep -qF "l.strov: another process is writing the file now; read it when its run has ended" \
        $state-$command.out || fail "$state, $command: $(cat $state-$command.out)"
      expect_eq "$state, $command: the journal stays" kept "$(cat $state-$command.journal 2>/dev/null)"
    done
    grep -qF "(recover leaves the file and its journal alone)" $state-recover.out ||
      fail "$state, recover: $(cat $state-recover.out)"
  done
  cmp -s before.strov l.strov || fail "the runs rolled back left another file"

  # The same run killed: abandoned, and recover rolls it back.
  kill_a_run l.strov
  run inspect l.strov
  expect_eq "abandoned: inspect status" 1 "$status"
  grep -qF "l.strov: the file holds an unfinished run; its journal l.strov-journal restores the previous state" err.txt ||
    fail "abandoned: $(cat err.txt)"
  run recover l.strov
  expect_eq "abandoned: recover status" 0 "$status"
  grep -qx ok out.txt || fail "abandoned: recover: $(cat out.txt err.txt)"
  [ -e l.strov-journal ] && fail "abandoned: the journal is still there"
  cmp -s before.strov l.strov || fail "abandoned: recover did not restore the file"
}

# SQL a file stores never runs in any connection of the tool's, recover's
# included; and a file's stored default cache size is not the readers'.
case_stored() {
  # Triggers on every table, each of which would leave a row in fired.
  cp t.strov s.strov
  q s.strov "CREATE TABLE fired(what);" || fail "stored: the fired table"
  for table in meta_data col_data row_data; do
    for event in INSERT UPDATE DELETE; do
      q s.strov "CREATE TRIGGER ${table}_$event AFTER $event ON $table BEGIN INSERT INTO fired VALUES ('$table $event'); END;" ||
        fail "stored: trigger on $table"
    done
  done
  cp s.strov before.strov
  kill_a_run s.strov
  run recover s.strov
  [ -e s.strov-journal ] && fail "stored: recover left the journal: $(cat out.txt err.txt)"
  cmp -s before.strov s.strov || fail "stored: recover left another file than the one before the run"
  expect_eq "stored: fired" "" "$(q s.strov "SELECT * FROM fired;")"

  # A file of 64 MB whose header asks for a cache of a million pages: the
  # reading commands take no more memory over it than over the same file
  # with the default as written.
  awk 'BEGIN { print "a,b,c,d,e,f,g,h"; for (r = 0; r < 1000000; r++) printf "%d.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5\n", r % 100 }' >big.csv
  "$strov" import --quiet big.csv plain.strov || fail "stored: import of big.csv"
  cp plain.strov huge.strov
  q huge.strov "PRAGMA default_cache_size=1000000;"
  expect_eq "stored: the stored default" 1000000 "$(q huge.strov "PRAGMA default_cache_size;")"
  for command in verify export; do
    plain=$(peak_kb "$strov" $command plain.strov $([ $command = export ] && echo -))
    huge=$(peak_kb "$strov" $command huge.strov $([ $command = export ] && echo -))
    [ $((huge - plain)) -lt 24000 ] || fail "stored: $command took $plain KB over the plain file, $huge KB over the other"
  done
  expect_eq "stored: the default after reading" 1000000 "$(q huge.strov "PRAGMA default_cache_size;")"
}

# peak_kb COMMAND...: the command's peak resident memory in KB, its output dropped.
peak_kb() {
  /usr/bin/python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}

"case_$case_name"
finish
