#!/usr/bin/env bash
# Configures the tree as a machine without FFTW would, and builds one
# program of it: configuring must succeed, say that tapverb is left out, and
# build a program (common and all). pkg-config then sees every package of
# the system but FFTW's.
#
# Usage: tests/build/check_without_fftw.sh <source dir> <build dir>
set -euo pipefail
src=${1:?usage: check_without_fftw.sh <source dir> <build dir>}
build=${2:?missing build dir}
rm -rf "$build"
log=$build.log
pc=$build.pkgconfig
rm -rf "$pc" && mkdir -p "$pc"
IFS=: read -ra folders <<<"$(pkg-config --variable pc_path pkg-config)"
for folder in "${folders[@]}"; do
  for file in "$folder"/*.pc; do
    [[ -e $file && $(basename "$file") != fftw3* && ! -e $pc/$(basename "$file") ]] && ln -s "$file" "$pc/"
  done
done
if ! PKG_CONFIG_LIBDIR=$pc cmake -S "$src" -B "$build" -DSUITE_BUILD_BENCHMARKS=OFF >"$log" 2>&1; then
  cat "$log"
  echo "check_without_fftw.sh: configuring without FFTW fails"
  exit 1
fi
grep -q 'FFTW 3 and pkg-config not found' "$log" || { cat "$log"; echo "check_without_fftw.sh: no word that tapverb is left out"; exit 1; }
cmake --build "$build" -j2 --target stackmix >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
[[ -x $build/bin/stackmix && ! -e $build/bin/tapverb ]]
rm -rf "$build" "$log" "$pc"
