#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build, and a
# short run of every fuzz target (SUITE_FUZZ_SECONDS each, 0 to skip).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/deps.sh

cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

cmake --preset sanitize
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

fuzz_seconds=${SUITE_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" != "0" ]; then
  tools/fuzz.sh "$fuzz_seconds"
fi
