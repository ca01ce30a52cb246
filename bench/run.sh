#!/usr/bin/env bash
# Benchmark of the suite's heavy paths, run by hand (not by CI). It builds
# the suite in Release, writes its own inputs into a scratch folder, and
# prints for every figure the best wall time of a few runs, the peak
# resident memory, and the ratio against its yardstick measured here in
# the same run:
#   larynth, 60 s with vibrato, level and formant modulation: the synthesis
#     in memory and the program, on one core, on two and on all, against
#     the plain per-sample reference (one and two cores are the runs held
#     to those cores with taskset, with as many threads);
#   larynth, 60 s of constant tracks: the same;
#   chanweave on two 10-minute mono files with gains on both channels
#     against sox doing the same remix;
#   tempomap writing a 10-minute beat track against dd writing as many bytes.
# Usage: bench/run.sh [build folder] (default: build-bench beside this script)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build-bench}"
runs=5

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin="$build/bin"
bench="$build/bench/larynth_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# measure <name> <command...>: best wall time of $runs runs in seconds into
# $secs, peak resident memory of the runs in KiB into $kib.
measure() {
  local name="$1"
  shift
  secs=""
  kib=0
  for _ in $(seq "$runs"); do
    local start end t m
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    end=$(date +%s%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    m=$(tail -n 1 "$work/rss")
    if [ -z "$secs" ] || awk -v a="$t" -v b="$secs" 'BEGIN { exit !(a < b) }'; then secs=$t; fi
    if [ "$m" -gt "$kib" ]; then kib=$m; fi
  done
  printf '  %-34s %8.3f s %9d KiB peak\n' "$name" "$secs" "$kib"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "cores: $(nproc); load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# on_cores <threads>: the words that hold a command to that many cores (0:
# all of them, nothing held).
on_cores() {
  [ "$1" = 0 ] || echo "taskset -c 0-$(($1 - 1))"
}

cores_label() {
  case "$1" in
    0) echo "all $(nproc) cores" ;;
    1) echo "1 core" ;;
    *) echo "$1 cores" ;;
  esac
}

for kind in modulated constant; do
  "$bench" project "$kind" "$kind" 60
  echo "larynth, 60 s project, $kind tracks"
  # The synthesis alone, the project held in memory: the plain reference
  # (on one core) and the renderer, each the best of $runs runs.
  for threads in 1 2 0; do
    label="$(cores_label "$threads")"
    read -r plain fast < <($(on_cores "$threads") "$bench" inmemory "$kind" "$threads" "$runs")
    printf '  in memory, %-16s reference %7.3f s, renderer %7.3f s: %s x the reference\n' \
      "$label" "$plain" "$fast" "$(ratio "$plain" "$fast")"
  done
  # The programs from files to file.
  measure "reference from files" "$bench" reference "$kind"
  ref=$secs
  for threads in 1 2 0; do
    label="$(cores_label "$threads")"
    measure "larynth on $label" $(on_cores "$threads") "$bench" fast "$kind" "$threads"
    cmp -s <(tail -c +45 "$kind.WAV") <(tail -c +45 "$kind.REF.WAV") || {
      echo "  the outputs differ!"
      exit 1
    }
    echo "    $(ratio "$ref" "$secs") x the reference"
  done
  rm -f "$kind".*
done

echo "chanweave, two 10-minute mono files, gains on both channels"
frames=$((600 * 44100))
sox -n -r 44100 -b 16 -c 1 a.wav synth 600 sine 440 vol 0.5
sox -n -r 44100 -b 16 -c 1 b.wav synth 600 sine 660 vol 0.5
measure "sox -D -M ... remix 1v0.5 2v0.7" sox -D -M a.wav b.wav sox.wav remix 1v0.5 2v0.7
yard=$secs
measure "chanweave -6.0206 -3.0980" "$bin/chanweave" a.wav b.wav -6.0206 -3.0980 out.wav
echo "    $(ratio "$yard" "$secs") x as fast as sox"
rm -f a.wav b.wav sox.wav out.wav

echo "tempomap, a 10-minute beat track"
printf '0 1.5\n450 1.5\n900 1.5\n' >tempo.txt
measure "tempomap" "$bin/tempomap" tempo.txt beats.f32
bytes=$(stat -c %s beats.f32)
own=$secs
measure "dd of $bytes bytes" dd if=/dev/zero of=dd.out bs=65536 count="$bytes" iflag=count_bytes status=none
echo "    $(ratio "$own" "$secs") x the time of dd"
