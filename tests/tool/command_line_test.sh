#!/usr/bin/env bash
# strov's command line: --version, help, unknown commands and exit statuses.
# Usage: command_line_test.sh STROV VERSION
set -uo pipefail
strov=$1
version=$2
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

build=$(realpath "$(dirname "$strov")/..")
out=$(env -u STROV_LIBRARY "$strov" --version)
expect_eq "--version: status" 0 $?
expect_eq "--version" "strov $version
format 3: $build/strov3/libstrov3_x64.so
format 2: $build/strov2/libstrov2_x64.so
format 1: $build/strov1/libstrov1_x64.so" "$out"
expect_eq "--version with STROV_LIBRARY" "strov $version
format 3: $build/strov2/libstrov2_x64.so (unusable: $build/strov2/libstrov2_x64.so is not a version-3 Strov library (it does not export rollback))
format 2: $build/strov2/libstrov2_x64.so
format 1: $build/strov2/libstrov2_x64.so (unusable: $build/strov2/libstrov2_x64.so is not a version-1 Strov library (it does not export addPackedBoolColumn))" \
  "$(STROV_LIBRARY="$build/strov2/libstrov2_x64.so" "$strov" --version)"
mkdir -p alone
cp "$strov" alone/strov
expect_eq "--version without libraries" "strov $version
format 3: no library (cannot find libstrov3_x64.so)
format 2: no library (cannot find libstrov2_x64.so)
format 1: no library (cannot find libstrov1_x64.so)" "$(env -u STROV_LIBRARY alone/strov --version)"

# command ~ status ~ the first line of standard output ~ standard error
while IFS='~' read -r command status first message; do
  # shellcheck disable=SC2086  # the command is words
  $strov $command > out.txt 2> err.txt
  expect_eq "strov $command: status" "$status" $?
  expect_eq "strov $command: first line" "$first" "$(head -1 out.txt)"
  expect_eq "strov $command: message" "$message" "$(head -1 err.txt)"
done <<'ROWS'
help~0~Strov dataset files: import a CSV table, append its columns, inspect, verify, show or export a dataset file~
--help~0~Strov dataset files: import a CSV table, append its columns, inspect, verify, show or export a dataset file~
help export~0~write a dataset file's columns as CSV, labels first; what import wrote comes back as it was~
help append~0~add a CSV file's columns to a version-3 or version-2 dataset file of as many rows~
help head~0~show a dataset file's first rows as a table, the row labels first~
help nope~2~~strov: help: unknown command "nope"
~2~~A subcommand is required
import~2~~INPUT.csv is required
import --bogus a b~2~~The following argument was not expected: --bogus
ROWS
grep -qx 'Usage: strov export \[OPTIONS\] FILE OUTPUT.csv' <<<"$("$strov" help export)" || fail "help export: usage line"
grep -q '^  import  *write a CSV file' <<<"$("$strov" help)" || fail "help: the import line"

# The list of commands grows; the unknown one is named first.
"$strov" bogus 2>err.txt
expect_eq "unknown command: status" 2 $?
grep -q '^strov: unknown command "bogus"; the commands are import, append, inspect, head, verify, recover, export, help$' err.txt ||
  fail "unknown command: message: $(cat err.txt)"
finish
