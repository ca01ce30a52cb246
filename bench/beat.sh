#!/usr/bin/env bash
# Speed of the beat programs against their yardsticks, run by hand (not by
# CI). It builds the suite in Release, compiles the plain programs of
# bench/beat_plain.cpp (tempomap and stampconv written one value per read or
# write, one scan and one print per line), writes its own inputs into a
# scratch folder and prints, for every case, the best wall time of $RUNS runs
# (default 5) of the program and of its yardstick, run in turns, with the
# peak resident memory, and their ratio. The outputs of program and
# yardstick must be the same bytes.
#   tempomap on a tempo file of ramps (0 2 / 300 2.5 / 800 1.5 / 1000 2) at
#     44100 Hz, 17.5 M values, against the plain program and against dd
#     writing as many bytes;
#   stampconv, 1 M stamp lines on a 22 M-value beat track, against the plain
#     program and against cat reading and writing the same files.
# Usage: bench/beat.sh [build folder] (default: build-bench beside this script)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(realpath -m "${1:-$root/build-bench}")"
runs=${RUNS:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tempomap stampconv >/dev/null
bin="$build/bin"

[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (Debian package: time)"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
c++ -O2 -std=c++20 -ffp-contract=off -fno-fast-math -o beat_plain "$here/beat_plain.cpp"

# shellcheck source=bench/timing.sh
source "$here/timing.sh"

# afresh <output> <name> <command...>: one run of `once` writing <output>
# anew, the old one removed before the clock starts.
afresh() {
  rm -f "$1"
  shift
  once "$@"
}

same() { cmp -s "$1" "$2" || { echo "  the outputs differ!"; exit 1; }; }

echo "cores: $(nproc); load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "tempomap, tempo file of ramps 0 2 / 300 2.5 / 800 1.5 / 1000 2 at 44100 Hz"
printf '0 2\n300 2.5\n800 1.5\n1000 2\n' >ramps.txt
"$bin/tempomap" ramps.txt beats.f32 >/dev/null
bytes=$(stat -c %s beats.f32)
for _ in $(seq "$runs"); do
  afresh plain.f32 plain-tempomap ./beat_plain tempomap ramps.txt plain.f32
  afresh beats.f32 tempomap "$bin/tempomap" ramps.txt beats.f32
  afresh dd.out dd dd if=/dev/zero of=dd.out bs=65536 count="$bytes" iflag=count_bytes status=none
  same plain.f32 beats.f32
done
show plain-tempomap "plain program"
show tempomap "tempomap ($((bytes / 4)) values)"
show dd "dd of $bytes bytes"
echo "    $(ratio "${best[plain-tempomap]}" "${best[tempomap]}") x as fast as the plain program;" \
  "$(ratio "${best[tempomap]}" "${best[dd]}") x the time of dd"
rm -f plain.f32 beats.f32 dd.out

echo "stampconv, 1 M stamp lines on a 22 M-value beat track"
printf '0 2\n1000 2\n' >held.txt
"$bin/tempomap" held.txt track.f32 >/dev/null
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "cue %9.4f name%d\n", i * 0.001, i }' >stamps.txt
for _ in $(seq "$runs"); do
  afresh plain.txt plain-stampconv ./beat_plain stampconv stamps.txt 4 12 plain.txt track.f32
  afresh target.txt stampconv "$bin/stampconv" stamps.txt 4 12 target.txt track.f32
  afresh cat.out cat sh -c 'cat track.f32 >/dev/null && cat stamps.txt >cat.out'
  same plain.txt target.txt
done
show plain-stampconv "plain program"
show stampconv stampconv
show cat "cat of the track and the stamp lines"
echo "    $(ratio "${best[plain-stampconv]}" "${best[stampconv]}") x as fast as the plain program;" \
  "$(ratio "${best[stampconv]}" "${best[cat]}") x the time of cat"
