# The stage runner of scripts/test, sourced by it: each stage is one line,
# "stage NAME NEEDS COMMAND...", and stage_summary ends the run with a table
# of the stages and one line "N passed, N failed, N skipped".

names=()
results=()
times=()
reasons=()

result_of() {
  local k
  for k in "${!names[@]}"; do
    [ "${names[$k]}" = "$1" ] && { echo "${results[$k]}"; return; }
  done
  echo "not run"
}

# stage NAME NEEDS COMMAND...: runs COMMAND as the stage NAME. NEEDS is "-"
# or a comma-separated list: a stage that must have passed, cmd:PROGRAM on
# PATH, or file:PATH; when one is missing the stage is skipped with that
# reason.
stage() {
  local name=$1 needs=$2 need reason=""
  shift 2
  echo "== $name"
  for need in ${needs//,/ }; do
    case $need in
      -) ;;
      cmd:*) command -v "${need#cmd:}" >/dev/null || reason="${need#cmd:} is not installed" ;;
      file:*) [ -e "${need#file:}" ] || reason="${need#file:} is missing" ;;
      *) [ "$(result_of "$need")" = passed ] || reason="stage $need did not pass" ;;
    esac
    [ -n "$reason" ] && break
  done
  local start=$SECONDS result
  if [ -n "$reason" ]; then
    echo "skipped: $reason"
    result=skipped
  elif "$@"; then
    result=passed
  else
    result=failed
    echo "== $name: failed"
  fi
  names+=("$name")
  results+=("$result")
  times+=("$((SECONDS - start))")
  reasons+=("$reason")
}

# ctest's lines at a readable width: parameterised tests carry the printed
# parameter in their names, and every line is padded to the longest name.
readable_ctest() {
  sed -u -E '/^ *([0-9]+\/[0-9]+ Test|Start) +#?[0-9]+: /{
    s/  # GetParam\(\) = .*( [.]*[ ]*(Passed|\*\*\*|Not Run))/\1/
    s/  # GetParam\(\) = .*$//
    s/^(.*[^ .]) [.]*[ ]*(Passed|\*\*\*[A-Za-z]+|Not Run)[ ]+/\1 ... \2 /
  }'
}

# The reason each skipped test gave: the line after gtest's "Skipped", or
# ctest's own message.
skip_reasons() {
  [ -f "$1" ] || return 0
  /usr/bin/python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as tree

for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    skipped = case.find("skipped")
    if skipped is None:
        continue
    lines = (case.findtext("system-out") or "").splitlines()
    reason = next((lines[k + 1] for k, line in enumerate(lines[:-1]) if line.endswith(": Skipped")), "")
    name = case.get("name", "").split("  # GetParam()")[0]
    print(f"skipped test: {name}: {reason or skipped.get('message', 'no reason given')}")
EOF
}

# The table of the stages and the closing line; false when one failed.
stage_summary() {
  local passed=0 failed=0 skipped=0 k line
  echo
  echo "== summary"
  printf '%-16s %-8s %7s  %s\n' stage result time note
  for k in "${!names[@]}"; do
    line=$(printf '%-16s %-8s %6ss  %s' "${names[$k]}" "${results[$k]}" "${times[$k]}" "${reasons[$k]}")
    echo "${line%"${line##*[! ]}"}"
    case ${results[$k]} in
      passed) passed=$((passed + 1)) ;;
      failed) failed=$((failed + 1)) ;;
      skipped) skipped=$((skipped + 1)) ;;
    esac
  done
  line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
  echo "$line"
  [ "$failed" -eq 0 ]
}
