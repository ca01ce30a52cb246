#!/usr/bin/env bash
# Builds the programs alone (no tests, no benchmarks), renders the shipped
# example into out/ and says how to listen to it. It needs cmake, g++, make, and pkg-config with
# libfftw3-dev for tapverb: as root it installs what is missing, otherwise it
# names the packages and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh programs
cmake --preset default -DSUITE_BUILD_TESTS=OFF -DSUITE_BUILD_BENCHMARKS=OFF
cmake --build --preset default -j"$(nproc)"
examples/render.sh
echo "Listen: play out/mix.wav (play comes with sox), or open it in any audio player"
