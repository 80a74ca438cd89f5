# Helpers for the tool's shell tests: source it after setting strov. Each
# test runs in a temporary directory of its own, removed when it ends.

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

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

# verify_expect FILE EXPECTED_STATUS PATTERN...: each pattern is a whole line.
verify_expect() {
  local file=$1 status=$2
  shift 2
  out=$("$strov" verify "$file")
  local got=$?
  expect_eq "$file: verify status" "$status" "$got"
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || fail "$file: no line '$line' in:
$out"
  done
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
