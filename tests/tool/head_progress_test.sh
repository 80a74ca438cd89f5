#!/usr/bin/env bash
# strov head on files of every version, reading only the rows it shows; and
# the progress of import, append and export on a terminal (a pseudo-terminal
# of script(1)), and none on a pipe.
# Usage: head_progress_test.sh CASE STROV
set -uo pipefail
case_name=$1
strov=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

case_head() {
  # A missing value in each kind that has one, a quoted line break, a text
  # longer than a column shows, and one of wide characters.
  printf 'name,n,x,flag,note\nalpha,1,0.5,true,short\nbeta,,2.25,false,"a text far longer than twenty-four columns"\n' > h.csv
  printf '"ga\nmma",-3,,true,\xe6\x9d\xb1\xe4\xba\xac\xe3\x82\xbf\xe3\x83\xaf\xe3\x83\xbc\xe3\x81\xa8\xe5\xaf\x8c\xe5\xa3\xab\xe5\xb1\xb1\xe3\x81\xae\xe5\x86\x99\xe7\x9c\x9f\xe3\x81\xa7\xe3\x81\x99\ndelta,4,1e3,false,\n' >> h.csv
  local table version
  table=$(printf '%s\n' \
    'name      n     x  flag   note' \
    'alpha     1   0.5  true   short' \
    'beta     NA  2.25  false  a text far longer than …' \
    'ga\nmma  -3    NA  true   東京タワーと富士山の写…' \
    'delta     4   1e3  false  NA')
  for version in 3 2 1; do
    "$strov" import --quiet --format "$version" --labels name h.csv "h$version.strov" || fail "import $version"
    expect_eq "v$version: head" "$table" "$("$strov" head "h$version.strov")"
  done
  # options ~ the lines shown
  local options expected
  while IFS='~' read -r options expected; do
    # shellcheck disable=SC2086
    expect_eq "head $options" "$(printf "$expected")" "$("$strov" head $options h3.strov)"
  done <<'CASES'
-n 2~name    n     x  flag   note\nalpha   1   0.5  true   short\nbeta   NA  2.25  false  a text far longer than …\n... 2 more rows
-n 1 --columns note,n~name   note   n\nalpha  short  1\n... 3 more rows
--rows 0~name  n  x  flag  note\n... 4 more rows
-n 9 --columns x~name        x\nalpha     0.5\nbeta     2.25\nga\\nmma    NA\ndelta     1e3
CASES
  "$strov" head --columns zz h3.strov 2>err.txt
  expect_eq "unknown column: status" 2 $?
  expect_eq "unknown column: message" "strov: --columns zz: h3.strov has no such column" "$(cat err.txt)"
  # Made labels are the row numbers, under the header "row".
  printf 'a\n1\n2\n' > made.csv
  "$strov" import --quiet made.csv made.strov || fail "import with made labels"
  expect_eq "made labels" "$(printf 'row  a\n1    1\n2    2')" "$("$strov" head made.strov)"

  # Only the rows shown are read: a damaged cell past them stops export,
  # not head, nor an export of the rows before it.
  seq 1 40 | awk 'BEGIN { print "k,s" } { print "r" $1 ",t" $1 }' > long.csv
  for version in 3 2 1; do
    "$strov" import --quiet --format "$version" --labels k long.csv "long$version.strov" || fail "import long $version"
    # Row 30's string code points past the table.
    q "long$version.strov" "UPDATE col_data SET data = CAST(substr(data, 1, 116) || X'FFFFFF7F' || substr(data, 121) AS BLOB);"
    "$strov" export "long$version.strov" out.csv 2>/dev/null && fail "v$version: export of the damaged file succeeded"
    expect_eq "v$version: head before the damage" $'k   s\nr1  t1\nr2  t2\nr3  t3\n... 37 more rows' \
      "$("$strov" head -n 3 "long$version.strov")"
    expect_eq "v$version: export before the damage" $'k,s\nr28,t28\nr29,t29' \
      "$("$strov" export --rows 28:29 "long$version.strov" -)"
    "$strov" export --rows 30:30 "long$version.strov" - >/dev/null 2>err.txt && fail "v$version: row 30 was read"
    grep -q "row 30" err.txt || fail "v$version: row 30 not named: $(cat err.txt)"
  done
}

case_head_wide() {
  # A wide file: head shows the columns its line holds (200 characters, or
  # the terminal's width) and reads no other; --columns picks any.
  awk 'BEGIN { for (k = 1; k <= 3000; k++) printf "%sc%d", (k > 1 ? "," : ""), k; print ""
    for (r = 1; r <= 3; r++) { for (k = 1; k <= 3000; k++) printf "%sv%d", (k > 1 ? "," : ""), r * k; print "" } }' > wide.csv
  local version
  for version in 3 2 1; do
    rm -f wide.strov
    "$strov" import --quiet --format "$version" wide.csv wide.strov || fail "v$version: import"
    # A damaged column past those shown (its codes past its three texts):
    # export stops there, head does not.
    q wide.strov "UPDATE col_data SET data = x'FF' WHERE name = 'c2000';"
    "$strov" export wide.strov out.csv 2>/dev/null && fail "v$version: export of the damaged file succeeded"
    "$strov" head -n 2 wide.strov > head.txt 2>err.txt || fail "v$version: head: $(cat err.txt)"
    local widest
    widest=$(awk '{ if (length($0) > w) w = length($0) } END { print w }' head.txt)
    [ "$widest" -le 200 ] && [ "$widest" -gt 190 ] || fail "v$version: the widest line: $widest"
    expect_eq "v$version: the first columns" "row  c1  c2  c3" "$(head -n 1 head.txt | cut -c1-15)"
    local shown
    shown=$(head -n 1 head.txt | awk '{ print NF - 1 }')
    expect_eq "v$version: the note" "... $((3000 - shown)) more columns (--columns picks them)
... 1 more row" "$(tail -n 2 head.txt)"
    expect_eq "v$version: --columns" "row  c2999  c3000
1    v2999  v3000
... 2 more rows" "$("$strov" head -n 1 --columns c2999,c3000 wide.strov)"
    script -qec "stty cols 60; $(printf '%q ' "$strov" head -n 1 wide.strov)" /dev/null | tr -d '\r' > terminal.txt
    widest=$(head -n 2 terminal.txt | awk '{ if (length($0) > w) w = length($0) } END { print w }')
    [ "$widest" -le 60 ] && [ "$widest" -gt 50 ] || fail "v$version: the widest line on a terminal of 60: $widest"
  done
}

# on_terminal COMMAND...: runs the command with standard error on a
# pseudo-terminal, its output on the terminal in terminal.txt.
on_terminal() {
  script -qec "$(printf '%q ' "$@")" /dev/null > terminal.txt
}

case_progress() {
  awk 'BEGIN { print "a,b"; for (i = 1; i <= 50000; i++) print i "," i * 0.5 }' > p.csv
  awk 'BEGIN { print "c"; for (i = 1; i <= 50000; i++) print "t" i }' > more.csv
  # command ~ the last drawing of its input's progress
  local command line
  while IFS='~' read -r command line; do
    # shellcheck disable=SC2086
    on_terminal "$strov" $command || fail "$command on a terminal: $(cat terminal.txt)"
    grep -qF "$line" terminal.txt || fail "$command: no '$line' in: $(tr '\r' '\n' < terminal.txt)"
    grep -q '[0-9]* rows/s' terminal.txt || fail "$command: no rate in: $(tr '\r' '\n' < terminal.txt)"
    # The line is redrawn in place and cleared at the end.
    grep -q $'\r\033\\[K' terminal.txt || fail "$command: the line is not cleared"
  done <<'CASES'
import --quiet p.csv p.strov~100% read, 50000 rows,
append --quiet more.csv p.strov~100% read, 50000 rows,
export p.strov p-out.csv~100% written, 50000 rows,
CASES
  # Standard input has no size: the rows read are counted instead.
  script -qec "$(printf '%q ' "$strov" import --quiet - stdin.strov) < p.csv" /dev/null > terminal.txt ||
    fail "import - on a terminal: $(cat terminal.txt)"
  grep -qF $'\rread, 50000 rows, ' terminal.txt || fail "import -: no row count in: $(tr '\r' '\n' < terminal.txt)"
  grep -q '%' terminal.txt && fail "import -: a percentage in: $(tr '\r' '\n' < terminal.txt)"
  # On a pipe, and with the CSV itself on the terminal, nothing.
  rm -f p.strov
  "$strov" import --quiet p.csv p.strov 2>err.txt || fail "import on a pipe"
  "$strov" append --quiet more.csv p.strov 2>>err.txt || fail "append on a pipe"
  "$strov" export p.strov p-out.csv 2>>err.txt || fail "export on a pipe"
  expect_eq "nothing on a pipe" "" "$(cat err.txt)"
  on_terminal "$strov" export p.strov - || fail "export to the terminal"
  grep -q 'rows/s' terminal.txt && fail "progress between the CSV's lines"
  expect_eq "the CSV on the terminal" "$(cat p-out.csv)" "$(tr -d '\r' < terminal.txt)"
}

"case_$case_name"
finish
