#!/usr/bin/env bash
# Builds the programs and renders the shipped example into out/; the
# Debian packages the build needs are installed first (as root) or named.
set -euo pipefail
cd "$(dirname "$0")/.."

SUITE_FUZZ_SECONDS=0 tools/deps.sh
cmake --preset default
cmake --build --preset default -j"$(nproc)"
examples/render.sh
