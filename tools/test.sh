#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build, the
# tests labelled "threaded" under ThreadSanitizer, and a short run of every
# fuzz target (SUITE_FUZZ_SECONDS each, 0 to skip). The Debian packages it
# needs are installed first (as root) or named.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SUITE_JOBS:-$(nproc)}

tools/deps.sh tests

cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

cmake --preset sanitize
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

# The tests labelled "threaded": the code that runs work in parallel, and
# the beat track's loops.
cmake --preset tsan
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs" -L threaded

fuzz_seconds=${SUITE_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" != "0" ]; then
  tools/fuzz.sh "$fuzz_seconds"
fi
