#!/usr/bin/env bash
# Speed of the beat programs against their plain twins, run by hand (not by
# CI). It builds the suite in Release with bench/beat_plain.cpp (both
# programs over the plain twins of their speed tricks: the beat track one
# step after the other, stamps read by scanf's "%f", times written by
# printf's "%12.6lf"), writes its own inputs into a scratch folder and
# prints, for every job, the best wall time of $RUNS runs (default 5) of
# the program, of its plain twin and of a copy of as many bytes, run in
# turns, with the peak resident memory, and the ratios. The outputs of the
# program and its plain twin must be the same bytes.
#   tempomap on ramps (0 2 / 300 2.5 / 800 1.5 / 1000 2) at 44100 Hz,
#     17.5 M values, against dd writing as many bytes;
#   tempomap on a held tempo (0 2 / 1000 2), 22 M values;
#   stampconv, 1 M stamp lines on the 22 M-value track of the held tempo,
#     against cat reading and writing the same files.
# Usage: bench/beat.sh [build folder] (default: build-bench beside this script)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(realpath -m "${1:-$root/build-bench}")"
runs=${RUNS:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BUILD_TESTS=OFF -DSUITE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tempomap stampconv beat_plain >/dev/null
bin="$build/bin"
plain="$build/bench/beat_plain"

[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (Debian package: time)"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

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

# verdict <plain name> <program name>: the ratio of the plain twin's time to
# the program's.
verdict() { echo "    $(ratio "${best[$1]}" "${best[$2]}") x as fast as the plain twin"; }

echo "cores: $(nproc); load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg); best of $runs"

# tempomap_job <name> <tempo file text> <title>
tempomap_job() {
  local name="$1"
  printf "$2" >"$name.txt"
  echo "tempomap, $3"
  "$bin/tempomap" "$name.txt" beats.f32 >/dev/null
  local bytes
  bytes=$(stat -c %s beats.f32)
  for _ in $(seq "$runs"); do
    afresh plain.f32 "plain-$name" "$plain" tempomap "$name.txt" plain.f32
    afresh beats.f32 "$name" "$bin/tempomap" "$name.txt" beats.f32
    afresh dd.out "dd-$name" dd if=/dev/zero of=dd.out bs=65536 count="$bytes" iflag=count_bytes status=none
    same plain.f32 beats.f32
  done
  show "plain-$name" "plain twin (step by step)"
  show "$name" "tempomap ($((bytes / 4)) values)"
  show "dd-$name" "dd of $bytes bytes"
  verdict "plain-$name" "$name"
  echo "    $(ratio "${best[$name]}" "${best[dd-$name]}") x the time of dd"
  rm -f plain.f32 beats.f32 dd.out
}

tempomap_job ramps '0 2\n300 2.5\n800 1.5\n1000 2\n' "ramps 0 2 / 300 2.5 / 800 1.5 / 1000 2 at 44100 Hz"
tempomap_job held '0 2\n1000 2\n' "held tempo 0 2 / 1000 2 at 44100 Hz"

echo "stampconv, 1 M stamp lines on a 22 M-value beat track"
printf '0 2\n1000 2\n' >held.txt
"$bin/tempomap" held.txt track.f32 >/dev/null
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "cue %9.4f name%d\n", i * 0.001, i }' >stamps.txt
for _ in $(seq "$runs"); do
  afresh plain.txt plain-stampconv "$plain" stampconv stamps.txt 4 12 plain.txt track.f32
  afresh target.txt stampconv "$bin/stampconv" stamps.txt 4 12 target.txt track.f32
  afresh cat.out cat sh -c 'cat track.f32 >/dev/null && cat stamps.txt >cat.out'
  same plain.txt target.txt
done
show plain-stampconv "plain twin (scanf and printf)"
show stampconv stampconv
show cat "cat of the track and the stamp lines"
verdict plain-stampconv stampconv
echo "    $(ratio "${best[stampconv]}" "${best[cat]}") x the time of cat"
