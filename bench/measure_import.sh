#!/usr/bin/env bash
# Measures `strov import` of a 10^6-row, 20-column CSV against parsing the
# same CSV alone (strov_parse_only: the same reader, every cell dropped).
# Not a test: the figure goes into bench/README.md.
# Usage: bench/measure_import.sh BUILD_DIR (a Release build of the x64 preset)
set -euo pipefail
build=${1:?usage: bench/measure_import.sh BUILD_DIR}
cmake --build "$build" --target strov strov_parse_only strov3_x64 strov2_x64 strov1_x64 >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Labels, then four columns of each kind: int32, double, Str4, string, boolean.
awk 'BEGIN {
  srand(7); header = "id"; for (c = 1; c < 20; c++) header = header ",c" c; print header
  split("alpha beta gamma delta", four, " ")
  for (i = 1; i <= 1000000; i++) {
    line = "r" i
    for (c = 1; c < 20; c++) {
      k = c % 5
      if (k == 0) v = rand() < 0.5 ? "true" : "false"
      else if (k == 1) v = int(rand() * 2000000) - 1000000
      else if (k == 2) v = sprintf("%.4f", rand() * 1000)
      else if (k == 3) v = four[int(rand() * 4) + 1]
      else v = "name" int(rand() * 50000)
      line = line "," v
    }
    print line
  }
}' > "$work/big.csv"
cat "$work/big.csv" > /dev/null
best() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end $best" | awk '{ t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3 }')
  done
  echo "$best"
}
parse=$(best "$build/bench/strov_parse_only" "$work/big.csv")
keep=$(best "$build/bench/strov_parse_only" --keep "$work/big.csv")
echo "CSV: $(du -m "$work/big.csv" | cut -f1) MB; parse alone: $parse s; parse into memory: $keep s (best of 3)"
for format in 3 2 1; do
  import=$(best "$build/tools/strov" import --quiet --format "$format" --labels id "$work/big.csv" "$work/big.strov")
  echo "import --format $format: $import s, $(echo "$import $parse" | awk '{ printf "%.2f", $1 / $2 }') x parsing"
done
