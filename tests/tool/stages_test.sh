#!/usr/bin/env bash
# The stage runner of scripts/test: every stage runs, one that needs a
# failed stage, a missing program or a missing file is skipped with its
# reason, and the run ends with a table of the stages and one line of
# counts, failing when a stage failed. Its filters: ctest's lines at a
# readable width, and every skipped test with its reason.
# Usage: stages_test.sh SOURCE_DIR
set -uo pipefail
root=$1
strov=unused
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh" || exit 1

bash -c 'source "$1/scripts/stages.sh"
  stage good - true
  stage bad - false
  stage after-bad bad true
  stage no-program good,cmd:no-such-program-here true
  stage no-file file:./no-such-file true
  stage after-good good echo "the stage ran"
  stage_summary' _ "$root" > out.txt
expect_eq "a failed stage: status" 1 $?
expect_eq "the output" "== good
== bad
== bad: failed
== after-bad
skipped: stage bad did not pass
== no-program
skipped: no-such-program-here is not installed
== no-file
skipped: ./no-such-file is missing
== after-good
the stage ran

== summary
stage            result      time  note
good             passed        0s
bad              failed        0s
after-bad        skipped       0s  stage bad did not pass
no-program       skipped       0s  no-such-program-here is not installed
no-file          skipped       0s  ./no-such-file is missing
after-good       passed        0s
2 passed, 1 failed, 3 skipped" "$(cat out.txt)"

bash -c 'source "$1/scripts/stages.sh"; stage one - true; stage two one true; stage_summary' _ "$root" > out.txt
expect_eq "all passed: status" 0 $?
expect_eq "all passed: the last line" "2 passed, 0 failed" "$(tail -n 1 out.txt)"

# ctest's padding and the parameters gtest prints into a test's name go.
long=$(printf '.%.0s' $(seq 1 300))
printf '%s\n' \
  "    Start 298: Shared/Accepted.Reads/v3_names  # GetParam() = 80-byte object <03-00 00-00 ...>" \
  "  1/471 Test #298: Shared/Accepted.Reads/v3_names  # GetParam() = 80-byte object <03-00 ...> ${long}   Passed    0.07 sec" \
  "  2/471 Test  #12: tool_head ${long}***Failed    0.31 sec" \
  "  3/471 Test #408: process.Architectures.WriteIdenticalFiles ${long}***Skipped   0.00 sec" \
  "a line of a test's own output ....   kept" > ctest.txt
expect_eq "readable ctest lines" "    Start 298: Shared/Accepted.Reads/v3_names
  1/471 Test #298: Shared/Accepted.Reads/v3_names ... Passed 0.07 sec
  2/471 Test  #12: tool_head ... ***Failed 0.31 sec
  3/471 Test #408: process.Architectures.WriteIdenticalFiles ... ***Skipped 0.00 sec
a line of a test's own output ....   kept" "$(bash -c 'source "$1/scripts/stages.sh"; readable_ctest' _ "$root" < ctest.txt)"

cat > results.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="3" failures="0" disabled="0" skipped="2">
  <testcase name="process.Architectures.WriteIdenticalFiles" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] Architectures.WriteIdenticalFiles
/src/tests/process/process_test.cpp:214: Skipped
no dataset host of the other architecture at /b/x32/host: build both presets
[  SKIPPED ] Architectures.WriteIdenticalFiles (0 ms)
</system-out>
  </testcase>
  <testcase name="quiet_skip" status="notrun">
    <skipped message="Disabled"/>
    <system-out></system-out>
  </testcase>
  <testcase name="ran" status="run"><system-out>ok</system-out></testcase>
</testsuite>
XML
expect_eq "skip reasons" "skipped test: process.Architectures.WriteIdenticalFiles: no dataset host of the other architecture at /b/x32/host: build both presets
skipped test: quiet_skip: Disabled" "$(bash -c 'source "$1/scripts/stages.sh"; skip_reasons results.xml' _ "$root")"
finish
