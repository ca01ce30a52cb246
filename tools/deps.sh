#!/usr/bin/env bash
# Makes sure the Debian packages a step needs are present. As root it
# installs what is missing; otherwise it names them in one line and fails.
#
#   tools/deps.sh programs   the programs alone: cmake, g++, make, and
#                            pkg-config with libfftw3-dev for tapverb,
#                            libebur128-dev, libsndfile1-dev and
#                            libsoxr-dev for wavmix, libespeak-ng-dev for
#                            the lyrics' spelling, libpugixml-dev and
#                            libzip-dev for the MusicXML scores of trackmake
#                            and sing
#   tools/deps.sh tests      the programs, GoogleTest, man-db (the manual
#                            page checks), pocketsphinx with its English
#                            model, sox and espeak-ng (the sung words heard
#                            by a recognizer) and, unless SUITE_FUZZ_SECONDS=0,
#                            clang and python3 for the fuzzing run
set -euo pipefail

programs=(cmake g++ make pkg-config libfftw3-dev libebur128-dev libsndfile1-dev libsoxr-dev libespeak-ng-dev libpugixml-dev libzip-dev)
case ${1:-} in
  programs) packages=("${programs[@]}") ;;
  tests)
    packages=("${programs[@]}" libgtest-dev libgmock-dev man-db pocketsphinx pocketsphinx-en-us sox espeak-ng)
    if [ "${SUITE_FUZZ_SECONDS:-}" != "0" ]; then
      packages+=(clang libclang-rt-dev python3)
    fi
    ;;
  *)
    echo "Use: tools/deps.sh programs|tests"
    exit 1
    ;;
esac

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
