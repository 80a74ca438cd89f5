#!/usr/bin/env bash
# What strov export gives back of what strov import read: the CSV itself,
# byte for byte (LF line ends), in every format; each export option; empty
# cells per kind and --keep-empty; duplicate header names. Results are read
# back through SQLite and compared exactly.
# Usage: round_trip_test.sh CASE STROV
set -uo pipefail
case_name=$1
strov=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

# Every kind with its texts as a CSV may have them: booleans in three
# spellings, an int32 -0, integers beyond int32 and at 2^53 in a double
# column, doubles of two decimals, of the shortest form, with exponents and
# -0.0, an integer beyond 2^53 (a text), quotes, a quoted line break and
# delimiter, UTF-8, and an empty cell in every column but the boolean one
# (a boolean column has no missing value).
mixed_csv() {
  printf 'id,flag,count,big,price,ratio,code,note\n'
  printf 'a1,TRUE,1,3000000000,2.50,0.1,9007199254740993,plain\n'
  printf 'a2,FALSE,-0,9007199254740992,10.00,1e3,x,"say ""hi"", then go"\n'
  printf 'a3,True,,-9007199254740992,,-0.0,,"two\nlines"\n'
  printf 'a4,false,7,,0.05,2.5E-3,y,\xc3\xa9t\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac\n'
  printf 'a5,true,2147483647,1,1.25,,z,\n'
}

case_round_trip() {
  # name ~ import options ~ the CSV (a printf format)
  local name options csv format
  while IFS='~' read -r name options csv; do
    if [ "$csv" = mixed ]; then mixed_csv > in.csv; else printf "$csv" > in.csv; fi
    for format in 3 2 1; do
      rm -f out.strov
      eval "set -- $options" # the options are shell words
      "$strov" import --quiet --format "$format" "$@" in.csv out.strov 2>err.txt ||
        fail "$name, format $format: import: $(cat err.txt)"
      "$strov" export out.strov out.csv 2>err.txt || fail "$name, format $format: export: $(cat err.txt)"
      tr -d '\r' < in.csv > expected.csv
      cmp -s expected.csv out.csv ||
        fail "$name, format $format: the export differs: $(diff expected.csv out.csv | head -6)"
    done
  done <<'CASES'
every kind, labels from a column~--labels id~mixed
every kind, labels made by the import~~mixed
--na markers in numbers, kept as texts elsewhere~--na NA,null~k,n,d,s\nr1,NA,1.5,NA\nr2,null,null,x\nr3,3,,\n
a semicolon file~~a;b;c\n1;2,5;x\n3;4;"y;z"\n
a tab file with a byte-order mark~--labels k~\xef\xbb\xbfk\tv\n1\t0.5\n2\t\n
CRLF line ends~--labels k~k,v,s\r\n1,2,x\r\n2,,y\r\n
empty labels and an empty header~--labels ""~,a\n,1\nb,2\n
one column~~x\n1\n2\n
one column with blank lines~~x\n1\n\n3\n\n
one text column with blank lines~~x\na\n\nb\nc\nd\ne\n\n
one text column, --keep-empty~--keep-empty~x\na\n\nb\n
one column without a name~~""\n\n1\n
labels only, one of them empty~--labels k~k\na\n\nb\n
a header only~~a,b\n
pandas' markers, each as it was~~k,n,d,b,s\nr1,1,1.5,true,x\nr2,NA,NaN,NULL,N/A\nr3,,nan,#N/A,\nr4,null,-1.#IND,None,<NA>\nr5,4,inf,false,y\n
--keep-default-na=no~--keep-default-na=no~k,n,s\nr1,1,NA\nr2,,null\n
infinities~~d\n1.5\ninf\n+inf\nInfinity\n-2\n
CASES
  # What the kinds were: the texts are not kept instead of the values.
  mixed_csv > in.csv
  "$strov" import --quiet --labels id in.csv mixed.strov || fail "import of the mixed table"
  expect_eq "the kinds" "flag|1 count|2 big|3 price|3 ratio|3 code|5 note|5" \
    "$(q mixed.strov "SELECT name || '|' || type FROM col_data ORDER BY id;" | paste -sd' ')"
  expect_eq "the doubles beyond int32" "000000C00B5AE641000000000000404300000000000040C3000000000000F0FF000000000000F03F" \
    "$(q mixed.strov "SELECT hex(data) FROM col_data WHERE name = 'big';")"
  # Without the tool's entry (a file other hosts wrote) the values print in
  # their plain forms: integers without a fraction, the shortest doubles.
  q mixed.strov "DELETE FROM meta_data WHERE name = 'strov_tool';"
  expect_eq "plain forms" 'id,flag,count,big,price,ratio,code,note
a1,true,1,3000000000,2.5,0.1,9007199254740993,plain
a2,false,0,9007199254740992,10,1000,x,"say ""hi"", then go"
a3,true,,-9007199254740992,,-0,,"two
lines"
a4,false,7,,0.05,0.0025,y,été 東京
a5,true,2147483647,1,1.25,,z,' "$("$strov" export mixed.strov -)"
}

case_export_options() {
  printf 'k,n,d,s\nr1,1,0.5,"a,b"\nr2,,NA,x\nr3,3,2.25,\nr4,4,,y\n' > in.csv
  "$strov" import --quiet --labels k --na NA in.csv t.strov || fail "import"
  "$strov" import --quiet --na NA in.csv generated.strov || fail "import with made labels"
  # name ~ file ~ options ~ the export (a printf format)
  local name file options expected
  while IFS='~' read -r name file options expected; do
    # shellcheck disable=SC2086
    "$strov" export $options "$file" out.csv 2>err.txt || fail "$name: $(cat err.txt)"
    expect_eq "$name" "$(printf "$expected")" "$(cat out.csv)"
  done <<'CASES'
no option~t.strov~~k,n,d,s\nr1,1,0.5,"a,b"\nr2,,NA,x\nr3,3,2.25,\nr4,4,,y
--columns in that order~t.strov~--columns s,n~k,s,n\nr1,"a,b",1\nr2,x,\nr3,,3\nr4,y,4
--columns twice a name~t.strov~--columns n,n~k,n,n\nr1,1,1\nr2,,\nr3,3,3\nr4,4,4
--no-labels~t.strov~--no-labels~n,d,s\n1,0.5,"a,b"\n,NA,x\n3,2.25,\n4,,y
--no-labels of one column, an empty cell a blank line~t.strov~--no-labels --columns s~s\n"a,b"\nx\n\ny
--delimiter tab~t.strov~--delimiter tab~k\tn\td\ts\nr1\t1\t0.5\ta,b\nr2\t\tNA\tx\nr3\t3\t2.25\t\nr4\t4\t\ty
--delimiter ;~t.strov~--delimiter ;~k;n;d;s\nr1;1;0.5;a,b\nr2;;NA;x\nr3;3;2.25;\nr4;4;;y
--na~t.strov~--na NULL~k,n,d,s\nr1,1,0.5,"a,b"\nr2,NULL,NULL,x\nr3,3,2.25,NULL\nr4,4,NULL,y
--na of a delimiter~t.strov~--na , --columns n~k,n\nr1,1\nr2,","\nr3,3\nr4,4
--rows 2:3~t.strov~--rows 2:3~k,n,d,s\nr2,,NA,x\nr3,3,2.25,
--rows 3:~t.strov~--rows 3:~k,n,d,s\nr3,3,2.25,\nr4,4,,y
--rows :1~t.strov~--rows :1~k,n,d,s\nr1,1,0.5,"a,b"
--rows past the end~t.strov~--rows 4:99~k,n,d,s\nr4,4,,y
--rows after the end~t.strov~--rows 7:9~k,n,d,s
--rows of made labels~generated.strov~--rows 2:3~k,n,d,s\nr2,,NA,x\nr3,3,2.25,
all of them~t.strov~--rows 2:4 --columns d,s --delimiter | --na - --no-labels~d|s\n-|x\n2.25|-\n-|y
CASES
  # The labels made by the import are not written; labels changed since
  # are.
  expect_eq "made labels left out" "k,n,d,s" "$("$strov" export generated.strov - | head -1)"
  cp generated.strov changed.strov
  q changed.strov "UPDATE row_data SET label = 'x' WHERE id = 2;"
  expect_eq "changed labels written" $'row,k,n,d,s\n1,r1,1,0.5,"a,b"\nx,r2,,NA,x' \
    "$("$strov" export --rows 1:2 changed.strov -)"
  # Refused before anything is written: status 2, an existing output kept.
  local message
  while IFS='~' read -r options message; do
    echo kept > out.csv
    # shellcheck disable=SC2086
    "$strov" export $options t.strov out.csv 2>err.txt
    expect_eq "$options: status" 2 $?
    expect_eq "$options: message" "strov: $message" "$(cat err.txt)"
    expect_eq "$options: output kept" kept "$(cat out.csv)"
  done <<'CASES'
--columns n,zz~--columns zz: t.strov has no such column
--delimiter ab~--delimiter ab: one character other than a quote or a line end, or tab
--rows 0:2~--rows 0:2: FIRST:LAST, rows counted from 1 (FIRST: or :LAST for the rest)
--rows 3:2~--rows 3:2: FIRST:LAST, rows counted from 1 (FIRST: or :LAST for the rest)
--rows 2~--rows 2: FIRST:LAST, rows counted from 1 (FIRST: or :LAST for the rest)
CASES
}

case_empty_cells() {
  # name ~ options ~ CSV (printf) ~ name|type|hex(data)|hex(string_values) ~ the summary line
  local name options csv expected summary
  while IFS='~' read -r name options csv expected summary; do
    printf "$csv" > in.csv
    rm -f out.strov
    # shellcheck disable=SC2086
    "$strov" import $options in.csv out.strov 2>err.txt || fail "$name: import: $(cat err.txt)"
    expect_eq "$name: column" "$expected" \
      "$(q out.strov "SELECT name, type, hex(data), hex(string_values) FROM col_data ORDER BY id;")"
    expect_eq "$name: summary" "$summary" "$(cat err.txt)"
  done <<'CASES'
int32~~n\n1\n\n~n|2|0100000000000080|~"n": int32, 1 missing
double~~n\n0.5\n\n~n|3|000000000000E03F000000000000F0FF|~"n": double, 1 missing
boolean: texts~~b\ntrue\n\nfalse\n~b|5|000000000000008001000000|747275650066616C736500~"b": string, 1 missing
four texts: a string column~~s\nx\n\ny\n~s|5|000000000000008001000000|78007900~"s": string, 1 missing
texts~~s\na\n\nb\nc\nd\ne\n~s|5|000000000000008001000000020000000300000004000000|61006200630064006500~"s": string, 1 missing
only empty cells~~s\n\n\n~s|5|0000008000000080|~"s": string, 2 missing
--type string~--type s=string~s\nx\n\n~s|5|0000000000000080|7800~"s": string, 1 missing
--keep-empty: str4~--keep-empty~s\nx\n\ny\n~s|21|24|7800007900~"s": str4, 0 missing
--keep-empty: string~--keep-empty~s\na\n\nb\nc\nd\ne\n~s|5|000000000100000002000000030000000400000005000000|6100006200630064006500~"s": string, 0 missing
--keep-empty: numbers still missing~--keep-empty~n\n1\n\n~n|2|0100000000000080|~"n": int32, 1 missing
--na: markers stay texts in texts~--na ?~s\n?\n\n~s|5|0000000000000080|3F00~"s": string, 1 missing
pandas' markers are missing in texts~~s\nNA\n\n~s|5|0000008000000080|~"s": string, 2 missing
--keep-default-na=no: texts~--keep-default-na=no~s\nNA\n\n~s|5|0000000000000080|4E4100~"s": string, 1 missing
CASES
  # A kind that has no missing value refuses an empty cell it is required
  # to hold.
  printf 's\nx\n\n' > in.csv
  "$strov" import --type s=str4 in.csv out.strov 2>err.txt
  expect_eq "--type str4: status" 1 $?
  expect_eq "--type str4: message" \
    'strov: in.csv:3: column "s": "" is empty, and a str4 column has no missing value (--type s=str4); out.strov was not written' \
    "$(cat err.txt)"
  "$strov" import --quiet --keep-empty --type s=str4 in.csv kept.strov || fail "--keep-empty --type str4"
  expect_eq "--keep-empty --type str4" "21|780000" "$(q kept.strov "SELECT type, hex(string_values) FROM col_data;")"
  # A missing text reads back as missing.
  printf 'k,s\nr1,a\nr2,\n' > in.csv
  "$strov" import --quiet --labels k in.csv text.strov || fail "import of a missing text"
  expect_eq "read back" "$(printf 'k   s\nr1  a\nr2  NA')" "$("$strov" head text.strov)"
}

case_duplicates() {
  # name ~ options ~ header ~ message
  local name options header message
  while IFS='~' read -r name options header message; do
    # A row of as many cells as the header has names.
    printf '%s\n%s\n' "$header" "$(echo "$header" | sed 's/[^,]*/1/g')" > in.csv
    echo kept > out.strov
    # shellcheck disable=SC2086
    "$strov" import $options in.csv out.strov 2>err.txt
    expect_eq "$name: status" 1 $?
    expect_eq "$name: message" "strov: in.csv: $message" "$(cat err.txt)"
    expect_eq "$name: output kept" kept "$(cat out.strov)"
    printf 'a,b,c\n1,2,3\n' > base.csv
    "$strov" import --quiet base.csv base.strov || fail "$name: import of the base"
    printf '%s\n%s\n' "$header" "$(echo "$header" | sed 's/[^,]*/1/g')" > in.csv
    cp base.strov before.strov
    # shellcheck disable=SC2086
    "$strov" append $options in.csv base.strov 2>err.txt
    expect_eq "$name: append status" 1 $?
    expect_eq "$name: append message" "strov: in.csv: $message; base.strov was not changed" "$(cat err.txt)"
    cmp -s before.strov base.strov || fail "$name: append changed the dataset"
  done <<'CASES'
a name twice~~x,y,x~the header names column "x" twice, as columns 1 and 3; every column needs a name of its own
two empty names~~,y,~the header names column "" twice, as columns 1 and 3; every column needs a name of its own
the labels' name twice~--labels x~x,x,y~the header names column "x" twice, as columns 1 and 2; every column needs a name of its own
the name met twice first~~y,x,y,x~the header names column "y" twice, as columns 1 and 3; every column needs a name of its own
CASES
}

case_forged_entry() {
  # The tool's entry another program wrote is checked like any input: a
  # part that does not fit the stored values is left out and the column
  # comes back in its plain form; the rest of the entry still holds.
  printf 'k,x,b,n\nr1,1.50,TRUE,1\nr2,,True,NA\nr3,2.25,false,3\n' > in.csv
  local version name entry expected
  for version in 3 2 1; do
    rm -f base.strov
    "$strov" import --quiet --format "$version" --labels k --na NA in.csv base.strov || fail "v$version: import"
    expect_eq "v$version: as imported" "$(cat in.csv)" "$("$strov" export base.strov -)"
    local where="name = 'strov_tool'"
    while IFS='~' read -r name entry expected; do
      cp base.strov forged.strov
      q forged.strov "UPDATE meta_data SET value = '$entry' WHERE $where;"
      expect_eq "v$version: $name" "$(printf "$expected")" "$("$strov" export forged.strov -)"
      "$strov" head forged.strov >/dev/null || fail "v$version: $name: head"
    done <<'CASES'
a quote as delimiter~{"delimiter":"\"","columns":[]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
a line end as delimiter~{"delimiter":"\n","columns":[]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
a text that is another value~{"columns":[{"column":1,"name":"x","decimals":2,"rows":[1],"texts":["9.99"]}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
a text for a value of a missing cell~{"columns":[{"column":3,"name":"n","rows":[2],"texts":["7"]}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
a missing text that is a value~{"columns":[{"column":3,"name":"n","missing":"5"}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
a true that is not true~{"columns":[{"column":2,"name":"b","true":"yes"}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
a boolean text for the other value~{"columns":[{"column":2,"name":"b","rows":[1],"texts":["false"]}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
decimals on an int32 column~{"columns":[{"column":3,"name":"n","decimals":2}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
decimals that lose the value~{"columns":[{"column":1,"name":"x","decimals":0}]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
labels that are not row numbers~{"labels":"row numbers","columns":[]}~k,x,b,n\nr1,1.5,true,1\nr2,,true,\nr3,2.25,false,3
one fitting column beside a forged one~{"delimiter":";","columns":[{"column":1,"name":"x","decimals":2},{"column":2,"name":"b","true":"nope"}]}~k;x;b;n\nr1;1.50;true;1\nr2;;true;\nr3;2.25;false;3
CASES
  done
}

case_bounded_entry() {
  # How a CSV wrote its cells is recorded in at most 64 KiB: a column whose
  # list of cells does not fit is said so once and exported in its plain
  # form; the columns that fit still come back byte for byte.
  awk 'BEGIN { print "a,b,c"
    for (i = 1; i <= 30000; i++) {
      d = i % 4; x = (i % 997) + 0.5
      printf "%s,%s,%d\n", (d == 0 ? sprintf("%.0f", x * 2) : d == 1 ? sprintf("%.1f", x) : d == 2 ? sprintf("%.2f", x) : sprintf("%.3f", x)), (i % 500 ? "TRUE" : "true"), i
    } }' > in.csv
  local version
  for version in 3 2 1; do
    rm -f out.strov
    "$strov" import --quiet --format "$version" in.csv out.strov 2>err.txt || fail "v$version: import"
    expect_eq "v$version: the notice" \
      "strov: column \"a\": export will not give its cells back byte for byte: how the CSV wrote them takes more than the tool's entry holds (64 KiB), so they come back in their plain form" \
      "$(cat err.txt)"
    local size
    size=$(q out.strov "SELECT length(CAST(value AS BLOB)) FROM meta_data WHERE name = 'strov_tool';")
    [ "$size" -le 65536 ] || fail "v$version: an entry of $size bytes"
    "$strov" export out.strov out.csv || fail "v$version: export"
    expect_eq "v$version: b and c byte for byte" "$(cut -d, -f2,3 in.csv | md5sum)" "$(cut -d, -f2,3 out.csv | md5sum)"
    cp out.strov plain.strov
    q plain.strov "DELETE FROM meta_data WHERE name = 'strov_tool';"
    expect_eq "v$version: a in its plain form" "$("$strov" export --no-labels plain.strov - | cut -d, -f1 | md5sum)" \
      "$(cut -d, -f1 out.csv | md5sum)"
  done
  # Many columns, each with forms of its own: as many records as fit, in
  # column order, the others said so.
  awk 'BEGIN { for (k = 1; k <= 3000; k++) printf "%scolumn_with_a_long_name_%04d", (k > 1 ? "," : ""), k; print ""
    for (r = 1; r <= 2; r++) { for (k = 1; k <= 3000; k++) printf "%s%d.50", (k > 1 ? "," : ""), r; print "" } }' > wide.csv
  rm -f out.strov
  "$strov" import --quiet wide.csv out.strov 2>err.txt || fail "wide: import"
  size=$(q out.strov "SELECT length(CAST(value AS BLOB)) FROM meta_data WHERE name = 'strov_tool';")
  [ "$size" -le 65536 ] || fail "wide: an entry of $size bytes"
  local noted
  noted=$(grep -c 'export will not give its cells back byte for byte' err.txt)
  [ "$noted" -gt 0 ] && [ "$noted" -lt 3000 ] || fail "wide: $noted columns noted"
  expect_eq "wide: the first column kept" $'column_with_a_long_name_0001\n1.50\n2.50' \
    "$("$strov" export --columns column_with_a_long_name_0001 out.strov -)"
  expect_eq "wide: the last column plain" $'column_with_a_long_name_3000\n1.5\n2.5' \
    "$("$strov" export --columns column_with_a_long_name_3000 out.strov -)"
  grep -q '"column_with_a_long_name_3000"' err.txt || fail "wide: the last column not noted"
}

case_stdin() {
  # "-" reads the CSV from standard input, a pipe or a file redirected to
  # it; a file named "-" is not read.
  mixed_csv > in.csv
  echo "not this" > ./-
  local version
  for version in 3 2 1; do
    rm -f piped.strov redirected.strov
    cat in.csv | "$strov" import --quiet --format "$version" --labels id - piped.strov || fail "v$version: import from a pipe"
    expect_eq "v$version: piped" "$(cat in.csv)" "$("$strov" export piped.strov -)"
    "$strov" import --quiet --format "$version" --labels id - redirected.strov < in.csv || fail "v$version: import redirected"
    expect_eq "v$version: redirected" "$(cat in.csv)" "$("$strov" export redirected.strov -)"
    expect_eq "v$version: the default name" stdin "$(q piped.strov "SELECT value FROM meta_data WHERE name = 'name';")"
  done
  printf 'a,b\n1,2\n3\n' | "$strov" import - bad.strov 2>err.txt
  expect_eq "a ragged pipe: status" 1 $?
  expect_eq "a ragged pipe: message" "strov: -:3: row has 1 field, the header has 2" "$(cat err.txt)"
  for version in 3 2; do
    "$strov" import --quiet --format "$version" --labels id in.csv "d$version.strov" || fail "v$version: import"
    printf 'id,extra\na1,1\na2,2\na3,3\na4,4\na5,5\n' | "$strov" append --quiet --labels id - "d$version.strov" ||
      fail "v$version: append from a pipe"
    expect_eq "v$version: appended" "extra 1 2 3 4 5" "$("$strov" export --no-labels --columns extra "d$version.strov" - | paste -sd' ')"
    cp "d$version.strov" before.strov
    printf 'more\n1\n' | "$strov" append - "d$version.strov" 2>err.txt
    expect_eq "v$version: a short pipe: message" \
      "strov: - has 1 rows, d$version.strov has 5: the CSV must have one row for each of the dataset's; d$version.strov was not changed" \
      "$(cat err.txt)"
    cmp -s before.strov "d$version.strov" || fail "v$version: a short pipe changed the dataset"
  done
  # The dataset given as standard input is still the output.
  "$strov" append - d3.strov < d3.strov 2>err.txt && fail "the dataset as its own CSV"
}

"case_$case_name"
finish
