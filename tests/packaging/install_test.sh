#!/usr/bin/env bash
# cmake --install into a temporary prefix, then hosts built against the
# installed tree: one per library with pkg-config and one with find_package
# at the project's version, a request for another major version refused, and
# the installed tool (when built) finding its libraries from its own place.
# Usage: install_test.sh BUILD_DIR VERSION TOOL(yes|no) COMPONENT...
set -euo pipefail
build=$1
version=$2
tool=$3
shift 3
components=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }

# A full run through the installed version-3 library: the file says so.
cat > "$work/host.c" <<'HOST'
#include <stdio.h>
#include <strov3/strov3.h>

int main(int argc, char **argv)
{
    Dataset *dataset;
    if (argc != 2)
        return 2;
    dataset = startDataset(argv[1], "installed", 0, NULL);
    if (!dataset)
        return 1;
    endDataset(dataset, 0);
    printf("%d\n", missingValueInt());
    return 0;
}
HOST

libdir=$(dirname "$(find "$prefix" -name strov3.pc)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/host-pc" "$work/host.c" $(pkg-config --cflags --libs strov3)
LD_LIBRARY_PATH=$libdir "$work/host-pc" "$work/pc.strov" | grep -qx -- -2147483648 || fail "pkg-config host"
[ "$(sqlite3 "$work/pc.strov" "SELECT value FROM meta_data WHERE name = 'name';")" = installed ] ||
  fail "pkg-config host's file"

# Every library, alone: its header compiles, the host needs its library and
# loads it, and both ways of finding it give the project's version. The host
# calls nothing, so any library of the package fits.
mkdir -p "$work/cmake-host"
cat > "$work/cmake-host/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(Strov ${REQUESTED} REQUIRED COMPONENTS ${COMPONENT})
add_executable(host ${COMPONENT}.c)
target_link_options(host PRIVATE -Wl,--no-as-needed)
target_link_libraries(host PRIVATE Strov::${COMPONENT})
PROJECT
major_minor=${version%.*}
needs() { readelf -d "$1" | grep -qE "NEEDED.*\[lib$2[_.]" || fail "$1 does not need lib$2"; }
for c in "${components[@]}"; do
  printf '#include <%s/%s.h>\nint main(void) { return 0; }\n' "$c" "$c" > "$work/cmake-host/$c.c"
  [ "$(pkg-config --modversion "$c")" = "$version" ] || fail "$c.pc says $(pkg-config --modversion "$c")"
  pkg-config --print-errors --exists "$c >= $major_minor" || fail "$c.pc refuses >= $major_minor"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -Wl,--no-as-needed -o "$work/pc-$c" "$work/cmake-host/$c.c" \
    $(pkg-config --cflags --libs "$c")
  needs "$work/pc-$c" "$c"
  LD_LIBRARY_PATH=$libdir "$work/pc-$c" || fail "pkg-config host of $c does not load"

  rm -rf "$work/cmake-host/build"
  cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DREQUESTED="$major_minor" -DCOMPONENT="$c" >/dev/null || fail "find_package(Strov $major_minor COMPONENTS $c)"
  cmake --build "$work/cmake-host/build" >/dev/null
  needs "$work/cmake-host/build/host" "$c"
  "$work/cmake-host/build/host" || fail "find_package host of $c does not load"
done

# Requests the package cannot serve fail at configure time.
refused() {
  rm -rf "$work/cmake-host/build"
  if cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DREQUESTED="$1" -DCOMPONENT="$2" >"$work/refused.log" 2>&1; then
    fail "find_package(Strov $1 COMPONENTS $2) was accepted"
  fi
}
refused "$((${version%%.*} + 1))" "${components[0]}"
refused "$major_minor" strov9

# The installed tool finds the installed libraries (bin/ beside lib/).
if [ "$tool" = yes ]; then
  printf 'a,b\n1,x\n' > "$work/t.csv"
  for format in 3 2 1; do
    env -u STROV_LIBRARY -u LD_LIBRARY_PATH "$prefix/bin/strov" import --format "$format" "$work/t.csv" "$work/t$format.strov"
    "$prefix/bin/strov" verify "$work/t$format.strov" >/dev/null
  done
  # shellcheck disable=SC2016
  readelf -d "$prefix/bin/strov" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib' || fail "bin/strov has no \$ORIGIN/../lib run path"
fi
echo passed
