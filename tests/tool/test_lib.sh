# Helpers for the tool's shell tests: source it after setting strov and
# work. Each test runs in a temporary directory of its own.

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    echo "  expected: $(printf '%q' "$2")"
    echo "  actual:   $(printf '%q' "$3")"
  fi
}

q() {
  sqlite3 "$1" "$2"
}

# Temporary files of strov (.strov-XXXXXX directories) in the directories given.
leftovers() {
  local dir
  for dir in "$@"; do
    compgen -G "$dir/.strov-*"
  done
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "passed"
}
