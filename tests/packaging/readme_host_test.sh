#!/usr/bin/env bash
# The README's host example, as written: its C block saved as host.c and the
# commands of the shell block after it run from a directory laid out as the
# checkout's root, with this build as build/x64. The configure and build line
# is left out: this build is the one under test and is built already.
# Usage: readme_host_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build"
ln -s "$source_dir/strov3" "$work/strov3"
ln -s "$build" "$work/build/x64"

section='/^## A host writing a version-3 dataset/'
awk "$section{on=1} on && /^\`\`\`c\$/{code=1; next} code && /^\`\`\`\$/{exit} code" \
  "$source_dir/README.md" > "$work/host.c"
awk "$section{on=1} on && /^\`\`\`sh\$/{code=1; next} code && /^\`\`\`\$/{exit} code" \
  "$source_dir/README.md" > "$work/commands"
if [ ! -s "$work/host.c" ] || [ ! -s "$work/commands" ]; then
  echo "FAIL: no host example in the README"
  exit 1
fi
grep -v '^cmake ' "$work/commands" > "$work/run.sh"
grep -q '^cc ' "$work/run.sh" || { echo "FAIL: the README's example has no cc line"; exit 1; }

cd "$work"
output=$(env -u LD_LIBRARY_PATH bash -euo pipefail run.sh)
echo "$output"
[ "$output" = age ] || { echo "FAIL: expected the column name age"; exit 1; }
[ "$(sqlite3 people.strov "SELECT value FROM meta_data WHERE name = 'source';")" = "survey 2026" ] ||
  { echo "FAIL: the example's metadata entry is missing"; exit 1; }
echo passed
