#!/usr/bin/env bash
# cmake --install into a temporary prefix, then a tiny host built against the
# installed tree with pkg-config and with find_package, and the installed tool
# finding its libraries from its own place.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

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
LD_LIBRARY_PATH=$libdir "$work/host-pc" "$work/pc.strov" | grep -qx -- -2147483648
[ "$(sqlite3 "$work/pc.strov" "SELECT value FROM meta_data WHERE name = 'name';")" = installed ]
for pc in strov2 strov1; do
  pkg-config --exists "$pc" || { echo "no $pc.pc"; exit 1; }
done

mkdir -p "$work/cmake-host"
cp "$work/host.c" "$work/cmake-host/"
cat > "$work/cmake-host/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(Strov 3 REQUIRED COMPONENTS strov3)
add_executable(host host.c)
target_link_libraries(host PRIVATE Strov::strov3)
PROJECT
cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host/build" >/dev/null
"$work/cmake-host/build/host" "$work/cmake.strov" | grep -qx -- -2147483648

# The reader, with pkg-config and with find_package, reads what the host wrote.
cat > "$work/reader.c" <<'READER'
#include <stdio.h>
#include <strovread/strovread.h>

int main(int argc, char **argv)
{
    strov_error error;
    strov_file *file;
    if (argc != 2)
        return 2;
    file = strov_open(argv[1], &error);
    if (!file) {
        fprintf(stderr, "%s\n", error.message);
        return 1;
    }
    printf("%d %s\n", strov_version(file), strov_dataset_name(file));
    strov_close(file);
    return 0;
}
READER
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/reader-pc" "$work/reader.c" $(pkg-config --cflags --libs strovread)
[ "$(LD_LIBRARY_PATH=$libdir "$work/reader-pc" "$work/pc.strov")" = "3 installed" ]
mkdir -p "$work/cmake-reader"
cp "$work/reader.c" "$work/cmake-reader/"
cat > "$work/cmake-reader/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(reader C)
find_package(Strov 3 REQUIRED COMPONENTS strovread)
add_executable(reader reader.c)
target_link_libraries(reader PRIVATE Strov::strovread)
PROJECT
cmake -S "$work/cmake-reader" -B "$work/cmake-reader/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-reader/build" >/dev/null
[ "$("$work/cmake-reader/build/reader" "$work/cmake.strov")" = "3 installed" ]

# The installed tool finds the installed libraries (bin/ beside lib/).
printf 'a,b\n1,x\n' > "$work/t.csv"
for format in 3 2 1; do
  env -u STROV_LIBRARY "$prefix/bin/strov" import --format "$format" "$work/t.csv" "$work/t$format.strov"
  "$prefix/bin/strov" verify "$work/t$format.strov" >/dev/null
done
echo passed
