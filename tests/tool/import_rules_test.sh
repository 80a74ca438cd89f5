#!/usr/bin/env bash
# How strov import reads a CSV file: the kind each column gets, missing-value
# markers, required kinds, blank lines, delimiters and the index column of
# pandas and R. Every case reads the dataset back through SQLite.
# Usage: import_rules_test.sh CASE STROV
set -uo pipefail
case_name=$1
strov=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

# columns FILE: "name|type|hex(data)|hex(string_values)" of every column, in
# order, joined by " ; ".
columns() {
  q "$1" "SELECT name, type, hex(data), hex(string_values) FROM col_data ORDER BY id;" | paste -sd';' | sed 's/;/ ; /g'
}

# imported NAME CSV OPTIONS COLUMNS SUMMARY: the CSV (a printf format) imports
# with the options into exactly these columns and prints this summary.
imported() {
  local name=$1 csv=$2 options=$3 expected=$4 summary=$5
  printf "$csv" > in.csv
  rm -f out.strov
  # shellcheck disable=SC2086  # the options are words
  "$strov" import $options in.csv out.strov 2>err.txt || fail "$name: import failed: $(cat err.txt)"
  expect_eq "$name: columns" "$expected" "$(columns out.strov)"
  expect_eq "$name: summary" "$summary" "$(cat err.txt)"
}

# refused NAME CSV OPTIONS STATUS MESSAGE: the import fails with this status
# and message and leaves an existing output as it was.
refused() {
  local name=$1 csv=$2 options=$3 status=$4 message=$5
  printf "$csv" > in.csv
  echo "keep me" > out.strov
  # shellcheck disable=SC2086
  "$strov" import $options in.csv out.strov 2>err.txt
  expect_eq "$name: status" "$status" "$?"
  expect_eq "$name: message" "$message" "$(cat err.txt)"
  expect_eq "$name: output kept" "keep me" "$(cat out.strov)"
  expect_eq "$name: nothing left" "" "$(leftovers .)"
}

case_kinds() {
  imported "int32" 'n\n1\n-2\n' "" \
    "n|2|01000000FEFFFFFF|" '"n": int32, 0 missing'
  imported "beyond int32, within 2^53: double" 'n\n3000000000\n-9007199254740992\n' "" \
    "n|3|000000C00B5AE64100000000000040C3|" '"n": double, 0 missing'
  imported "2^53 itself beside a fraction: double" 'n\n9007199254740992\n-1.5\n' "" \
    "n|3|0000000000004043000000000000F8BF|" '"n": double, 0 missing'
  imported "beyond 2^53: string" 'n\n9007199254740993\n1\n2\n3\n4\n' "" \
    "n|5|0000000001000000020000000300000004000000|39303037313939323534373430393933003100320033003400" \
    '"n": string, 0 missing'
  expect_eq "beyond 2^53: the text comes back" $'n\n9007199254740993\n1\n2\n3\n4' \
    "$("$strov" export out.strov -)"
  imported "booleans in any case" 'b\nTRUE\nfalse\nTrue\nFALSE\ntRUE\n' "" \
    "b|1|15|" '"b": boolean, 0 missing'
  imported "1 and 0 stay integers" 'b\n1\n0\n' "" \
    "b|2|0100000000000000|" '"b": int32, 0 missing'
  imported "a boolean column with an empty cell: texts, one missing" 'b,x\ntrue,1\n,2\nfalse,3\n' "" \
    "b|5|000000000000008001000000|747275650066616C736500 ; x|2|010000000200000003000000|" \
    $'"b": string, 1 missing\n"x": int32, 0 missing'
  imported "a boolean column with an empty cell, --keep-empty: its texts" 'b,x\ntrue,1\n,2\nfalse,3\n' "--keep-empty" \
    "b|21|24|74727565000066616C736500 ; x|2|010000000200000003000000|" \
    $'"b": str4, 0 missing\n"x": int32, 0 missing'
  imported "pandas' markers are missing" 'i,d\n1,0.5\nNA,null\n' "" \
    "i|2|0100000000000080| ; d|3|000000000000E03F000000000000F0FF|" $'"i": int32, 1 missing\n"d": double, 1 missing'
  imported "--keep-default-na=no: pandas' markers are texts" 'i,d\n1,0.5\nNA,null\n' "--keep-default-na=no" \
    "i|21|04|31004E4100 ; d|21|04|302E35006E756C6C00" $'"i": str4, 0 missing\n"d": str4, 0 missing'
  # Every marker of pandas' list, in a numeric, a boolean and a text column.
  local marker
  for marker in '#N/A' '#N/A N/A' '#NA' '-1.#IND' '-1.#QNAN' '-NaN' '-nan' '1.#IND' '1.#QNAN' '<NA>' 'N/A' 'NA' \
    'NULL' 'NaN' 'None' 'n/a' 'nan' 'null'; do
    imported "the marker $marker" "n,b,s\n1,true,x\n$marker,$marker,$marker\n3,false,y\n" "" \
      "n|2|010000000000008003000000| ; b|5|000000000000008001000000|747275650066616C736500 ; s|5|000000000000008001000000|78007900" \
      $'"n": int32, 1 missing\n"b": string, 1 missing\n"s": string, 1 missing'
  done
  # inf is a value of a double column; -inf, its missing-value code, is not.
  imported "inf, +inf and Infinity" 'd\n1.5\ninf\n+inf\nInfinity\nINF\n' "" \
    "d|3|000000000000F83F000000000000F07F000000000000F07F000000000000F07F000000000000F07F|" '"d": double, 0 missing'
  imported "-inf is text" 'd\n1.5\n-inf\n' "" "d|21|04|312E35002D696E6600" '"d": str4, 0 missing'
  imported "near the markers, texts" 's\nna\nNAN\nnone\n' "" "s|21|24|6E61004E414E006E6F6E6500" '"s": str4, 0 missing'
  imported "--na: missing in numbers, text in texts" 'i,d,s\n1,0.5,x\n-,?,-\n,2,y\n' "--na -,?" \
    "i|2|010000000000008000000080| ; d|3|000000000000E03F000000000000F0FF0000000000000040| ; s|21|24|78002D007900" \
    $'"i": int32, 2 missing\n"d": double, 1 missing\n"s": str4, 0 missing'
  imported "--type double over integers" 'i\n1\n2\n' "--type i=double" \
    "i|3|000000000000F03F0000000000000040|" '"i": double, 0 missing'
  imported "--type string over two texts" 's\na\nb\n' "--type s=string" \
    "s|5|0000000001000000|61006200" '"s": string, 0 missing'
  imported "--type int32 over markers only" 'n,x\nNA,1\n,2\n' "--na NA --type n=int32" \
    "n|2|0000008000000080| ; x|2|0100000002000000|" $'"n": int32, 2 missing\n"x": int32, 0 missing'
  imported "--type bool in any case" 'k,b\na,True\nb,FALSE\n' "--labels k --type b=bool" \
    "b|1|01|" $'"k": row labels\n"b": boolean, 0 missing'
  # No cell becomes a missing-value code as a value: -inf and numbers past
  # the doubles stay texts, -2^31 is a double, the float32 code a double.
  imported "-inf is text" 'd\n1.5\n-inf\n' "" \
    "d|21|04|312E35002D696E6600" '"d": str4, 0 missing'
  imported "past the doubles is text" 'd\n-1e309\n1\n' "" \
    "d|21|04|2D3165333039003100" '"d": str4, 0 missing'
  imported "the most negative double and the float32 code are values" \
    'd\n-1.7976931348623157e308\n-3.4028234663852886e38\n' "" \
    "d|3|FFFFFFFFFFFFEFFF000000E0FFFFEFC7|" '"d": double, 0 missing'
  expect_eq "the float32 code comes back" $'d\n-1.7976931348623157e308\n-3.4028234663852886e38' \
    "$("$strov" export out.strov -)"
  imported "the int32 code inferred: a double" 'n\n-2147483648\n1\n' "" \
    "n|3|000000000000E0C1000000000000F03F|" '"n": double, 0 missing'

  local tail="; out.strov was not written"
  refused "--type int32, a text" 'k,n\na,1\nb,x\n' "--type n=int32" 1 \
    "strov: in.csv:3: column \"n\": \"x\" is not an int32 (a whole number from -2147483647 to 2147483647) (--type n=int32)$tail"
  refused "--type int32, the missing-value code" 'n\n-2147483648\n' "--type n=int32" 1 \
    "strov: in.csv:2: column \"n\": \"-2147483648\" is the int32 missing-value code (--type n=int32)$tail"
  refused "--type double, -inf" 'd\n1\n-inf\n' "--type d=double" 1 \
    "strov: in.csv:3: column \"d\": \"-inf\" is -inf, which a double column cannot hold: it is the column's missing-value code (--type d=double)$tail"
  refused "--type double, past the doubles" 'd\n-1e309\n' "--type d=double" 1 \
    "strov: in.csv:2: column \"d\": \"-1e309\" is not a finite decimal number or inf (--type d=double)$tail"
  refused "--type bool, after a quoted line break and a blank line" 'k,n\n"a\nb",true\n\nc,maybe\n' "--type n=bool" 1 \
    "strov: in.csv:5: column \"n\": \"maybe\" is not true or false (--type n=bool)$tail"
  refused "--type bool, an empty cell" 'k,b\na,true\nb,\n' "--type b=bool" 1 \
    "strov: in.csv:3: column \"b\": \"\" is empty, and a boolean column has no missing value (--type b=bool)$tail"
  refused "--type double, beyond 2^53" 'd\n1.5\n9007199254740993\n' "--type d=double" 1 \
    "strov: in.csv:3: column \"d\": \"9007199254740993\" is an integer beyond 2^53, which a double does not hold exactly (--type d=double)$tail"
  refused "--type str4, a fifth text" 's\na\nb\nc\nd\ne\n' "--type s=str4" 1 \
    "strov: in.csv:6: column \"s\": \"e\" is a fifth distinct text, and a str4 column holds at most four (--type s=str4)$tail"
  refused "--type of no column" 'a\n1\n' "--type b=int32" 1 "strov: --type b=int32: in.csv has no such column"
  refused "--type of the labels column" 'k,a\n1,2\n' "--labels k --type k=int32" 1 \
    "strov: --type k=int32: this is the --labels column, whose cells are stored as texts"
  refused "--type of an unknown kind" 'a\n1\n' "--type a=int64" 2 \
    "strov: --type a=int64: NAME=KIND, where KIND is bool, int32, double, str4 or string"
  refused "--type twice with two kinds" 'a\n1\n' "--type a=int32 --type a=double" 2 \
    "strov: --type a=double: column \"a\" already has --type a=int32"
}

case_blank_lines() {
  imported "one column: a blank line is an empty cell" 'x\n1\n\n3\n' "" \
    "x|2|010000000000008003000000|" '"x": int32, 1 missing'
  imported "one column, CRLF" 'x\r\n1\r\n\r\n3\r\n' "" \
    "x|2|010000000000008003000000|" '"x": int32, 1 missing'
  imported "one column: a blank last line" 'x\n1\n\n' "" \
    "x|2|0100000000000080|" '"x": int32, 1 missing'
  imported "one column of texts" 'x\na\n\nb\nc\nd\n' "" \
    "x|5|0000000000000080010000000200000003000000|6100620063006400" '"x": string, 1 missing'
  imported "one column of texts, --keep-empty" 'x\na\n\nb\nc\nd\n' "--keep-empty" \
    "x|5|0000000001000000020000000300000004000000|610000620063006400" '"x": string, 0 missing'
  refused "one column: a blank line before the header" '\n\nx\n1\n' "" 1 \
    'strov: in.csv:1: the first line is blank: a header row is needed there ("" for a column without a name)'
  refused "two columns: a blank line before the header" '\r\nx,y\n1,2\n' "" 1 \
    'strov: in.csv:1: the first line is blank: a header row is needed there ("" for a column without a name)'
  refused "a blank line alone" '\n' "" 1 \
    'strov: in.csv:1: the first line is blank: a header row is needed there ("" for a column without a name)'
  imported "one column: a blank line inside a quoted cell" 'x\n"a\n\nb"\n' "" \
    "x|21|00|610A0A6200" '"x": str4, 0 missing'
  expect_eq "one column: rows" 1 "$(q out.strov 'SELECT COUNT(*) FROM row_data;')"
  imported "two columns: a blank line is skipped" 'x,y\n1,2\n\n3,4\n' "" \
    "x|2|0100000003000000| ; y|2|0200000004000000|" $'"x": int32, 0 missing\n"y": int32, 0 missing'
}

case_delimiters() {
  # name ~ CSV (a printf format) ~ options ~ column names ~ delimiter line of the summary
  local name csv options names line
  while IFS='~' read -r name csv options names line; do
    printf "$csv" > in.csv
    # shellcheck disable=SC2086
    "$strov" import $options in.csv out.strov 2>err.txt || fail "$name: import failed: $(cat err.txt)"
    expect_eq "$name: columns" "$(printf "$names")" "$(q out.strov 'SELECT name FROM col_data ORDER BY id;' | paste -sd' ')"
    expect_eq "$name: delimiter line" "$line" "$(grep '^delimiter' err.txt)"
  done <<'ROWS'
comma~a,b\n1,2\n~~a b~
tab~a\tb\n1\t2\n~~a b~delimiter: tab (detected)
semicolon, a decimal comma inside~a;b\n1;2,5\n3;4\n~~a b~delimiter: ";" (detected)
pipe~a|b|c\n1|2|3\n~~a b c~delimiter: "|" (detected)
ambiguous: comma and semicolon both split evenly, comma wins~a,b;c\n1,2;3\n~~a b;c~
ambiguous: tab and pipe both split evenly, tab wins~a\tb|c\n1\t2|3\n~~a b|c~delimiter: tab (detected)
none splits evenly: comma~a;b\n1;2;3\n~~a;b~
one column: comma~x\n1\n~~x~
a quoted semicolon~name;note\n"x;y";1\n~~name note~delimiter: ";" (detected)
a header only~a;b;c\n~~a b c~delimiter: ";" (detected)
--delimiter comma~a;b\n1;2\n~--delimiter ,~a;b~
--delimiter tab~a\tb\n1\t2\n~--delimiter tab~a b~
--delimiter \t~a\tb\n1\t2\n~--delimiter \t~a b~
--delimiter ; on a tab file~a\tb\n1\t2\n~--delimiter ;~a\tb~
ROWS
  refused "--delimiter of two characters" 'a\n' "--delimiter ab" 2 \
    "strov: --delimiter ab: one character other than a quote or a line end, or tab"
  refused "--delimiter quote" 'a\n' '--delimiter "' 2 \
    "strov: --delimiter \": one character other than a quote or a line end, or tab"
}

case_index_labels() {
  # pandas' to_csv() and R's write.csv() give the index column an empty header.
  printf ',a\n0,x\n1,y\n' > index.csv
  "$strov" import --labels "" index.csv index.strov 2>err.txt || fail "--labels \"\": $(cat err.txt)"
  expect_eq "--labels \"\": labels" "0 1" "$(q index.strov 'SELECT label FROM row_data ORDER BY id;' | paste -sd' ')"
  expect_eq "--labels \"\": header" "|" \
    "$(q index.strov "SELECT '|' || value FROM meta_data WHERE name = 'row_label_header';")"
  expect_eq "--labels \"\": data columns" "a" "$(q index.strov 'SELECT name FROM col_data;')"
  expect_eq "--labels \"\": summary" $'"": row labels\n"a": str4, 0 missing' "$(cat err.txt)"
  expect_eq "--labels \"\": export" $',a\n0,x\n1,y' "$("$strov" export index.strov -)"
  printf 'k,a\n1,2\n' > in.csv
  "$strov" import --labels "" in.csv out.strov 2>err.txt
  expect_eq "--labels \"\" without an empty header: status" 1 $?
  expect_eq "--labels \"\" without an empty header: message" 'strov: --labels "": in.csv has no such column' \
    "$(cat err.txt)"
  "$strov" import --quiet --labels "" index.csv quiet.strov 2>err.txt || fail "--quiet import"
  expect_eq "--quiet prints nothing" "" "$(cat err.txt)"
}

case_wide_memory() {
  # A wide header costs a small multiple of its bytes, not hundreds of
  # bytes a column: the import's peak resident memory beyond that of a
  # two-column file stays under 40 times the header's size, and the table
  # comes back whole (its columns far more than the import prepares at once).
  awk 'BEGIN { n = 200000; for (k = 1; k <= n; k++) printf "%sc%d", (k > 1 ? "," : ""), k; print ""
    for (r = 1; r <= 3; r++) { for (k = 1; k <= n; k++) printf "%s%d", (k > 1 ? "," : ""), (r * k) % 1000; print "" } }' \
    > wide.csv
  printf 'a,b\n1,2\n' > narrow.csv
  local header narrow wide
  header=$(head -n 1 wide.csv | wc -c)
  # peak COMMAND...: the command's peak resident memory, in KiB.
  peak() {
    /usr/bin/python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
  }
  narrow=$(peak "$strov" import narrow.csv narrow.strov 2>/dev/null) || fail "the narrow import"
  wide=$(peak "$strov" import wide.csv wide.strov 2>err.txt) || fail "the wide import: $(cat err.txt)"
  expect_eq "the summary's lines" 200000 "$(wc -l < err.txt)"
  expect_eq "the last column" '"c200000": int32, 0 missing' "$(tail -n 1 err.txt)"
  "$strov" export wide.strov back.csv || fail "export"
  cmp -s wide.csv back.csv || fail "the wide table did not come back as it was"
  if [ -n "${STROV_SANITIZED:-}" ]; then
    echo "skipped: the memory bound (the sanitizers' shadow memory and quarantine are no measure of the tool's own)"
    return
  fi
  local used=$(((wide - narrow) * 1024)) bound=$((40 * header))
  [ "$used" -le "$bound" ] || fail "the wide import took $used bytes beyond the narrow one's, more than $bound"
  echo "the wide import took $used bytes beyond the narrow one's for a header of $header bytes"
}

"case_$case_name"
finish
