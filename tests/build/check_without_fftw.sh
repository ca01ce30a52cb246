#!/usr/bin/env bash
# Configures the tree as a machine without FFTW (or without pkg-config)
# would, and builds one program of it: configuring must succeed, say that
# tapverb is left out, and build a program (common and all).
#
# Usage: tests/build/check_without_fftw.sh <source dir> <build dir>
set -euo pipefail
src=${1:?usage: check_without_fftw.sh <source dir> <build dir>}
build=${2:?missing build dir}
rm -rf "$build"
log=$build.log
if ! cmake -S "$src" -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DSUITE_BUILD_BENCHMARKS=OFF \
  >"$log" 2>&1; then
  cat "$log"
  echo "check_without_fftw.sh: configuring without FFTW fails"
  exit 1
fi
grep -q 'FFTW 3 and pkg-config not found' "$log" || { cat "$log"; echo "check_without_fftw.sh: no word that tapverb is left out"; exit 1; }
cmake --build "$build" -j2 --target stackmix >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
[[ -x $build/bin/stackmix && ! -e $build/bin/tapverb ]]
rm -rf "$build" "$log"
