#!/usr/bin/env bash
# Tests of the strov tool as a user runs it: the built binary, through a
# shell, reading what it wrote back through SQLite.
# Usage: tool_test.sh CASE STROV SOURCE_DIR
set -uo pipefail
case_name=$1
strov=$2
source_dir=$3
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

# Every kind, a missing value in each numeric kind, a quoted comma, non-ASCII;
# imported with --keep-empty, so that the empty cell of s4 is a text of its
# Str4 table.
small_csv() {
  printf 'key,b,i,d,s4,s\nk1,true,1,0.5,x,alpha\nk2,false,,-2,y,beta\nk3,true,-7,,x,"ga,mma"\n'
  printf 'k4,false,2147483647,1e300,,delta\nk5,true,0,3,y,\xc3\xa9psilon\n'
}

# What each format must hold for small_csv: id|name|type|data|string_values.
expected_small() {
  local bool_type=$1 bool_data=$2 int_type=2 double_type=3 str4_type=$3 string_type=$4
  cat <<ROWS
1|b|$bool_type|$bool_data|
2|i|$int_type|0100000000000080F9FFFFFFFFFFFF7F00000000|
3|d|$double_type|000000000000E03F00000000000000C0000000000000F0FF9C7500883CE4377E0000000000000840|
4|s4|$str4_type|8401|7800790000
5|s|$string_type|0000000001000000020000000300000004000000|616C70686100626574610067612C6D6D610064656C746100C3A97073696C6F6E00
ROWS
}

case_roundtrip() {
  small_csv > small.csv
  local expected_export
  expected_export=$(cat small.csv)
  for format in 3 2 1; do
    "$strov" import --quiet --keep-empty --format "$format" --labels key small.csv "small$format.strov" ||
      fail "import --format $format"
    case $format in
      3|2) expected=$(expected_small 1 15 21 5) ;;
      1) expected=$(expected_small 0 0100010001 5 4) ;;
    esac
    expect_eq "format $format: columns" "$expected" \
      "$(q "small$format.strov" 'SELECT id, name, type, hex(data), hex(string_values) FROM col_data ORDER BY id;')"
    expect_eq "format $format: labels" "1|k1 2|k2 3|k3 4|k4 5|k5" \
      "$(q "small$format.strov" 'SELECT id, label FROM row_data ORDER BY id;' | tr '\n' ' ' | sed 's/ $//')"
    "$strov" export "small$format.strov" "small$format.csv" || fail "export format $format"
    expect_eq "format $format: export" "$expected_export" "$(cat "small$format.csv")"
  done
  # The string-table storage classes differ by format.
  expect_eq "v3 str4 table is a blob" "blob" "$(q small3.strov 'SELECT typeof(string_values) FROM col_data WHERE id = 4;')"
  expect_eq "v2 str4 table is text" "text" "$(q small2.strov 'SELECT typeof(string_values) FROM col_data WHERE id = 4;')"
  expect_eq "v1 str4 table is text" "text" "$(q small1.strov 'SELECT typeof(string_values) FROM col_data WHERE id = 4;')"
  expect_eq "v1 string_format" "||||0|0" "$(q small1.strov 'SELECT string_format FROM col_data ORDER BY id;' | tr '\n' '|' | sed 's/^/|/; s/|$//')"

  # The sample: the export is the input, byte for byte, and so is the
  # export of its import.
  for format in 3 2 1; do
    "$strov" import --quiet --format "$format" --labels id "$source_dir/examples/sample.csv" s.strov ||
      fail "sample import $format"
    "$strov" export s.strov once.csv || fail "sample export $format"
    cmp -s once.csv "$source_dir/examples/sample.csv" || fail "format $format: the export is not the sample"
    "$strov" import --quiet --format "$format" --labels id once.csv again.strov || fail "sample reimport $format"
    "$strov" export again.strov twice.csv || fail "sample export again $format"
    cmp -s once.csv twice.csv || fail "format $format: export of the reimport differs"
    # Every kind the import infers: boolean, int32, double, Str4 (size, four
    # texts and no empty cell) and three string columns.
    local kinds="1 2 3 21 5 5 5"
    [ "$format" = 1 ] && kinds="0 2 3 5 4 4 4"
    expect_eq "format $format: kinds" "$kinds" "$(q again.strov 'SELECT type FROM col_data ORDER BY id;' | paste -sd' ')"
  done
}

case_inspect() {
  small_csv > small.csv
  for format in 3 2 1; do
    "$strov" import --quiet --keep-empty --format "$format" --labels key --name "demo $format" small.csv "f$format.strov" ||
      fail "import $format"
    out=$("$strov" inspect "f$format.strov") || fail "inspect $format"
    grep -qx "rows: 5" <<<"$out" || fail "format $format: rows line in: $out"
    grep -qx "columns: 5" <<<"$out" || fail "format $format: columns line"
    grep -qx "row labels: 5, header \"key\"" <<<"$out" || fail "format $format: label line"
    grep -qx '  first: "k1", "k2", "k3", "k4", "k5"' <<<"$out" || fail "format $format: first labels"
    json=$("$strov" inspect --json "f$format.strov") || fail "inspect --json $format"
    grep -q "\"version\": $format," <<<"$json" || fail "format $format: json version"
  done
  expect_eq "v3 version line" "format: version 3, minor version 2" "$("$strov" inspect f3.strov | sed -n 2p)"
  expect_eq "v2 version line" "format: version 2" "$("$strov" inspect f2.strov | sed -n 2p)"
  expect_eq "v1 version line" "format: version 1" "$("$strov" inspect f1.strov | sed -n 2p)"
  expect_eq "v3 str4 column line" '     4  str4                 0           2        3  "s4"' \
    "$("$strov" inspect f3.strov | grep '"s4"')"
  expect_eq "v1 boolean column line" '     1  boolean              -           5        -  "b"' \
    "$("$strov" inspect f1.strov | grep '"b"$')"
  grep -qx '  STROV "name" = "demo 3"' <<<"$("$strov" inspect f3.strov)" || fail "v3 name entry"
  grep -qx '  1 "name" = "demo 2"' <<<"$("$strov" inspect f2.strov)" || fail "v2 name entry"
  grep -qx '  "Row Label Header" = "key"' <<<"$("$strov" inspect f1.strov)" || fail "v1 header entry"
  expect_eq "v3 json column" '    {"id": 5, "name": "s", "kind": "string", "type": 5, "format": 0, "bytes": 20, "strings": 5}' \
    "$("$strov" inspect --json f3.strov | grep '"name": "s",')"
  # Aux fields and properties show up.
  q f3.strov "ALTER TABLE row_data ADD COLUMN weight; ALTER TABLE col_data ADD COLUMN 'unit';"
  expect_eq "v3 aux fields" 'aux fields: "col_data.unit", "row_data.weight"' "$("$strov" inspect f3.strov | tail -1)"
  q f2.strov "ALTER TABLE col_data ADD COLUMN colour;"
  expect_eq "v2 properties" 'column properties: "colour"' "$("$strov" inspect f2.strov | tail -1)"
  # The tool's entry in a line for the whole and one for each column it
  # records; --json gives it whole.
  printf 'k,x,b,n\nr1,1.50,TRUE,1\nr2,,True,NA\nr3,2.25,false,3\n' > forms.csv
  "$strov" import --quiet --labels k --na NA --delimiter , forms.csv forms.strov || fail "import of forms.csv"
  local entry
  entry=$(q forms.strov "SELECT value FROM meta_data WHERE name = 'strov_tool';")
  expect_eq "the entry summarised" "  STROV \"strov_tool\": how the CSV wrote its cells, ${#entry} bytes (strov inspect --json gives it whole)
    delimiter \",\"
    column 1 \"x\": 2 decimals
    column 2 \"b\": true \"TRUE\", 1 cell written otherwise
    column 3 \"n\": missing \"NA\"" "$("$strov" inspect forms.strov | sed -n '/strov_tool/,/col_data/p' | sed '$d')"
  expect_eq "the entry whole in --json" "$entry" \
    "$("$strov" inspect --json forms.strov | /usr/bin/python3 -c 'import json, sys
print(next(e["value"] for e in json.load(sys.stdin)["metadata"] if e["name"] == "strov_tool"))')"
  q forms.strov "UPDATE meta_data SET value = 'not json' WHERE name = 'strov_tool';"
  grep -qxF '  STROV "strov_tool" = "not json"  (not the tool'"'"'s record: not used)' <<<"$("$strov" inspect forms.strov)" ||
    fail "an entry that is not the tool's"
  # No line longer than 200 characters, or than the terminal is wide.
  local long
  long=$(printf 'n%.0s' $(seq 1 600))
  awk -v long="$long" 'BEGIN { print long ",k"; for (i = 1; i <= 300; i++) printf "%d.%s,%s%d\n", i, (i % 2 ? "5" : "25"), long, i }' > long.csv
  "$strov" import --quiet --labels k long.csv long.strov || fail "import of long.csv"
  "$strov" inspect long.strov > long.txt || fail "inspect of long.strov"
  expect_eq "the widest line" 200 "$(awk '{ if (length($0) > w) w = length($0) } END { print w }' long.txt)"
  grep -q '\.\.\.$' long.txt || fail "no line cut short"
  script -qec "stty cols 72; $(printf '%q ' "$strov" inspect long.strov)" /dev/null | tr -d '\r' > terminal.txt
  expect_eq "the widest line on a terminal of 72" 72 \
    "$(awk '{ if (length($0) > w) w = length($0) } END { print w }' terminal.txt)"
  echo "not a database at all" > junk.strov
  "$strov" inspect junk.strov 2>err.txt && fail "inspect of junk succeeded"
  grep -q "file is not a database" err.txt || fail "junk message: $(cat err.txt)"
}

case_verify() {
  small_csv > small.csv
  for format in 3 2 1; do
    "$strov" import --quiet --keep-empty --format "$format" --labels key small.csv "good$format.strov" ||
      fail "import $format"
    verify_expect "good$format.strov" 0 "ok"
    local string_type=5 int_name='column 2 "i" (int32)'
    [ "$format" = 1 ] && string_type=4

    cp "good$format.strov" length.strov
    q length.strov "UPDATE col_data SET data = substr(data, 1, 3) WHERE id = 2;"
    verify_expect length.strov 1 "problem: $int_name: data is 3 bytes, 20 expected for 5 rows" "1 problem"

    cp "good$format.strov" table.strov
    q table.strov "DROP TABLE col_data;"
    verify_expect table.strov 1 "problem: missing table col_data"

    cp "good$format.strov" code.strov
    q code.strov "UPDATE col_data SET data = X'0000000009000000020000000300000004000000' WHERE type = $string_type;"
    verify_expect code.strov 1 \
      "problem: column 5 \"s\" (string): 1 code outside its table of 5 strings (first: row 2, code 9)" "1 problem"

    cp "good$format.strov" labels.strov
    q labels.strov "DELETE FROM row_data WHERE id = 5;"
    # The labels tell the row count: each column of another is named.
    verify_expect labels.strov 1 "problem: $int_name: data is 20 bytes, 16 expected for 4 rows"
  done
  verify_expect good1.strov 0 "not checked: digests: version 1 stores none"

  cp good3.strov digest3.strov
  q digest3.strov "UPDATE col_data SET name = 'renamed' WHERE id = 1;"
  out=$("$strov" verify digest3.strov)
  expect_eq "renamed column status" 1 $?
  grep -q '^problem: metadata: col_data field_MD5 is [0-9a-f]\{32\} but the column names give' <<<"$out" ||
    fail "v3 digest mismatch not named: $out"
  cp good2.strov digest2.strov
  q digest2.strov "UPDATE row_data SET label = 'other' WHERE id = 3;"
  grep -q '^problem: metadata: RowLabelMD5 is [0-9a-f]\{32\} but the row labels give' <<<"$("$strov" verify digest2.strov)" ||
    fail "v2 label digest mismatch not named"
  cp good3.strov str4.strov
  q str4.strov "UPDATE col_data SET string_values = X'61006200630064006500' WHERE id = 4;"
  verify_expect str4.strov 1 'problem: column 4 "s4" (str4): 5 strings, at most 4 allowed'
  echo "not a database" > junk.strov
  verify_expect junk.strov 1 "1 problem"
}

# bad_csv NAME EXPECTED_MESSAGE: import fails with exactly that message, and
# leaves neither an output file nor a partial one; an existing output stays.
bad_csv() {
  local name=$1 message=$2
  rm -f out.strov
  "$strov" import "$name" out.strov 2>err.txt && fail "$name: import succeeded"
  expect_eq "$name: message" "$message" "$(cat err.txt)"
  [ -e out.strov ] && fail "$name: left out.strov"
  ls -a | grep -q 'strov-' && fail "$name: left a partial file: $(ls -a)"
  echo "keep me" > kept.strov
  "$strov" import "$name" kept.strov 2>/dev/null && fail "$name: second import succeeded"
  expect_eq "$name: existing output kept" "keep me" "$(cat kept.strov)"
}

case_bad_csv() {
  printf 'a,b\n1,2\n3\n' > ragged.csv
  bad_csv ragged.csv "strov: ragged.csv:3: row has 1 field, the header has 2"
  printf 'a,b\n"x\ny",1\n2,3,4\n' > ragged_after_break.csv
  bad_csv ragged_after_break.csv "strov: ragged_after_break.csv:4: row has 3 fields, the header has 2"
  printf 'a,b\n1,2\n3,"open\n4,5\n' > unterminated.csv
  bad_csv unterminated.csv "strov: unterminated.csv:3: a quoted field is not closed before the end of the file"
  printf 'a,b\n1,2\n\n3,x\xffy\n' > utf8.csv
  bad_csv utf8.csv "strov: utf8.csv:4: field 2 is not valid UTF-8"
  printf 'a,b\n1,\xed\xa0\x80\n' > surrogate.csv
  bad_csv surrogate.csv "strov: surrogate.csv:2: field 2 is not valid UTF-8"
  : > empty.csv
  bad_csv empty.csv "strov: empty.csv:1: the file is empty: a header row is needed"
  printf 'a,b\n1,x"y\n' > quote.csv
  bad_csv quote.csv "strov: quote.csv:2: malformed quoting: a quote inside an unquoted field, or text after a closing quote"
  bad_csv missing.csv "strov: missing.csv: No such file or directory"
  printf 'a,b\n1,2\n' > fine.csv
  "$strov" import --labels c fine.csv out.strov 2>err.txt && fail "--labels of a missing column succeeded"
  expect_eq "missing label column" "strov: --labels c: fine.csv has no such column" "$(cat err.txt)"
}

case_options() {
  printf 'x,y\n1,a\n2,b\n' > t.csv
  "$strov" import --name "my set" --vacuum t.csv t.strov || fail "import with --name --vacuum"
  expect_eq "dataset name" "my set" "$(q t.strov "SELECT value FROM meta_data WHERE table_name = 'STROV' AND name = 'name';")"
  expect_eq "default labels" "row|1|2" \
    "$(q t.strov "SELECT (SELECT value FROM meta_data WHERE name = 'row_label_header'), (SELECT group_concat(label, '|') FROM row_data);")"
  expect_eq "free pages after vacuum" 0 "$(q t.strov 'PRAGMA freelist_count;')"
  "$strov" import --format 2 t.csv default-name.strov || fail "format 2 import"
  expect_eq "default name" "t" "$(q default-name.strov "SELECT value FROM meta_data WHERE type = 1 AND name = 'name';")"
  "$strov" import --format 1 --vacuum t.csv v1.strov 2>err.txt && fail "v1 --vacuum succeeded"
  expect_eq "v1 vacuum refused" "strov: --vacuum: the version-1 library does not compact files" "$(cat err.txt)"
  "$strov" import --format 4 t.csv x.strov 2>/dev/null
  expect_eq "bad format status" 2 $?
  # Texts that look like numbers but would lose their form stay texts.
  printf 'z,p\n007,+1\n010,2\n' > codes.csv
  "$strov" import codes.csv codes.strov || fail "import codes"
  expect_eq "leading zeros and plus signs stay strings" "21|21" \
    "$(q codes.strov 'SELECT group_concat(type, "|") FROM col_data;')"
  # A table without rows.
  printf 'a,b\n' > header-only.csv
  "$strov" import header-only.csv none.strov || fail "import of a header only"
  verify_expect none.strov 0 "ok"
}

case_library_lookup() {
  printf 'x\n1\n' > t.csv
  local lib_dir
  lib_dir=$(dirname "$strov")/../strov2
  "$strov" import --format 3 --library "$lib_dir/libstrov2_x64.so" t.csv t.strov 2>err.txt && fail "v2 library as v3 accepted"
  expect_eq "wrong library" "strov: $lib_dir/libstrov2_x64.so is not a version-3 Strov library (it does not export rollback)" "$(cat err.txt)"
  STROV_LIBRARY="$lib_dir/libstrov2_x64.so" "$strov" import --format 2 t.csv t.strov || fail "STROV_LIBRARY"
  expect_eq "written by the named library" 2 "$(q t.strov "SELECT value FROM meta_data WHERE name = 'version';")"
  STROV_LIBRARY=/nonexistent/lib.so "$strov" import t.csv t.strov 2>err.txt && fail "missing STROV_LIBRARY accepted"
  grep -q "named by STROV_LIBRARY" err.txt || fail "STROV_LIBRARY message: $(cat err.txt)"
  # A name without a slash is the file of that name here, even when the
  # dynamic loader knows a library of that name: here the loader's own.
  cp "$lib_dir/libstrov2_x64.so" ld-linux-x86-64.so.2
  "$strov" import --quiet --format 2 --library ld-linux-x86-64.so.2 t.csv here.strov || fail "--library of a file here"
  expect_eq "written by the library here" 2 "$(q here.strov "SELECT value FROM meta_data WHERE name = 'version';")"
  STROV_LIBRARY=ld-linux-x86-64.so.2 "$strov" import --quiet --format 2 t.csv env-here.strov ||
    fail "STROV_LIBRARY of a file here"
  expect_eq "written by the library STROV_LIBRARY names here" 2 \
    "$(q env-here.strov "SELECT value FROM meta_data WHERE name = 'version';")"
  # A copy of the tool with no library anywhere near it.
  mkdir -p alone/bin
  cp "$strov" alone/bin/strov
  alone/bin/strov import t.csv t.strov 2>err.txt && fail "lonely tool found a library"
  grep -q "^strov: cannot find libstrov3_x64.so; looked in:" err.txt || fail "lookup message: $(cat err.txt)"
  # Beside the tool.
  cp "$(dirname "$strov")/../strov3/libstrov3_x64.so" alone/bin/
  alone/bin/strov import t.csv beside.strov || fail "library beside the tool"
}

"case_$case_name"
finish
