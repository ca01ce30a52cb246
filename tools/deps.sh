#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present.
# As root it installs what is missing; otherwise it names them and fails.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libfftw3-dev)
if [ "${SUITE_FUZZ_SECONDS:-}" != "0" ]; then
  packages+=(clang libclang-rt-dev python3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; install them first: sudo apt-get install ${missing[*]}"
  exit 1
fi
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
