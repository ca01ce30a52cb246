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
#   tempomap writing a 10-minute beat track against dd writing as many bytes;
#   wavmix summing 8 mono files of 10 minutes (32-bit sums), with a fixed
#     gain and peak normalised, against sox -m mixing the same files;
# then the cases of the scripts beside it, on the same build:
#   bench/beat.sh (tempomap on ramps, stampconv), bench/trackmake.sh
#   (trackmake, sing) and bench/tapverb.sh (tapverb, echomap, tailmap).
# Every figure is the best of $RUNS runs (default 5); RUNS=1 gives a quick
# look. It never passes or fails on time. It writes bench/RESULTS.md anew:
# the decisions on the speed tricks (below) and the figures of this run,
# which those decisions cite.
# Usage: bench/run.sh [build folder] (default: build-bench beside this script)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

# The record of which speed tricks stay and why; the figures it cites are
# those of the run printed after it.
decisions() {
  cat <<'TEXT'
# Speed tricks: kept or dropped

A trick stays only where a benchmark of a realistic job of its program
shows it worth 1.5x or more over the plain code; it then lives in one file
beside its plain twin, and a test holds the two to the same bytes. The
figures below each decision are those measured when it was taken, by
builds with and without the trick; the run after the table gives today's
program against its plain twin.

| Program | Trick | Decision | Figures (with against without) |
|---|---|---|---|
| tempomap | guessed ramp steps checked in one pass (`beat/beat_track_fast.cpp`) | kept | ramps, 17.5 M values: 0.061 s against 0.350 s one step at a time (5.7x) |
| tempomap | binade strides over held tempos (`beat/beat_track_fast.cpp`) | kept | held tempo: 48 ms against 95 ms (2.0x); mixed map: 50 ms against 80 ms (1.6x) |
| tempomap | AVX2 clones of the guess check | dropped | 71 ms against 74 ms (1.04x) |
| stampconv | `from_chars` stamp reader (`beat/stamp_format.cpp`) | kept | 1 M lines: 152 ms against 252 ms with scanf (1.66x) |
| stampconv | seven-digit shortcut of that reader | dropped | 153 ms against 152 ms (1.0x) |
| stampconv | `to_chars` time writer (`beat/stamp_format.cpp`) | kept | 152 ms against 312 ms with printf (2.05x) |
| every program | signal slots initialised at build time (`constinit`) | dropped | the same object code without the keyword (1.00x) |
| echomap, tailmap | `-static-libstdc++ -static-libgcc` | dropped | `echomap` started 200 times: 1.2x to 1.3x the wall time with the shared library, short of 1.5x |
| tapverb | a pool of its own whose batch pieces spin on each other, a thread writing zeros ahead of the output, buffers in huge pages | dropped | 60 s of noise, fixed gain, the same lists (`--plain-room`), a quiet machine: all cores 0.111 s against 0.082 s (1.35x the time), one core 0.254 s against 0.214 s (1.19x); the default room's shorter response takes 0.090 s. Traded for phases that end on the first failure instead of waiting for ever: the filter and the write of a batch no longer overlap the next batch's transforms |
| tapverb | AVX2 clones of the spectra products | dropped | 60 s of noise, all cores: 0.107 s against 0.112 s (1.04x) |
| tapverb | FFTW wisdom recorded at build time | dropped | 60 s of noise, one thread: 0.182 s against 0.186 s (1.02x) |
| larynth | workers that spin between passes | dropped | 60 s of constant tracks in memory, all cores, a quiet machine: 0.030 s against 0.026 s (1.15x the time); traded for workers that sleep when there is no work, so an idle core is left to the machine |
| chanweave | its ring of buffers in huge pages | dropped | two 10-minute mono files with gains: 0.037 s against 0.038 s (1.02x) |
TEXT
}

# The runs print to standard output; this first call runs them again under
# tee and writes bench/RESULTS.md from what they printed.
if [ -z "${BENCH_RECORDING:-}" ]; then
  figures="$(mktemp)"
  trap 'rm -f "$figures"' EXIT
  BENCH_RECORDING=1 "$0" "$@" | tee "$figures"
  {
    decisions
    echo
    echo "## Figures of the last run"
    echo
    echo "\`bench/run.sh\`, RUNS=${RUNS:-5}, $(date -u +%Y-%m-%d), $(nproc) cores:"
    echo
    echo '```text'
    cat "$figures"
    echo '```'
  } >"$here/RESULTS.md"
  echo "wrote bench/RESULTS.md"
  exit 0
fi
root="$(dirname "$here")"
build="$(realpath -m "${1:-$root/build-bench}")"
runs=${RUNS:-5}
export RUNS=$runs

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin="$build/bin"
bench="$build/bench/larynth_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A figure and its yardstick are measured in turns, run after run, so that
# a shared machine's slower and faster spells weigh on both alike.
# shellcheck source=bench/timing.sh
source "$here/timing.sh"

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
  for _ in $(seq "$runs"); do
    once "reference from files" "$bench" reference "$kind"
    for threads in 1 2 0; do
      once "larynth on $(cores_label "$threads")" $(on_cores "$threads") "$bench" fast "$kind" "$threads"
      cmp -s <(tail -c +45 "$kind.WAV") <(tail -c +45 "$kind.REF.WAV") || {
        echo "  the outputs differ!"
        exit 1
      }
    done
  done
  show "reference from files"
  for threads in 1 2 0; do
    name="larynth on $(cores_label "$threads")"
    show "$name"
    echo "    $(ratio "${best[reference from files]}" "${best[$name]}") x the reference"
  done
  unset best peak
  declare -A best peak
  rm -f "$kind".*
done

echo "chanweave, two 10-minute mono files, gains on both channels"
frames=$((600 * 44100))
sox -n -r 44100 -b 16 -c 1 a.wav synth 600 sine 440 vol 0.5
sox -n -r 44100 -b 16 -c 1 b.wav synth 600 sine 660 vol 0.5
for _ in $(seq "$runs"); do
  once sox sox -D -M a.wav b.wav sox.wav remix 1v0.5 2v0.7
  once chanweave "$bin/chanweave" a.wav b.wav -6.0206 -3.0980 out.wav
done
show sox "sox -D -M ... remix 1v0.5 2v0.7"
show chanweave "chanweave -6.0206 -3.0980"
echo "    $(ratio "${best[sox]}" "${best[chanweave]}") x as fast as sox"
rm -f a.wav b.wav sox.wav out.wav

echo "tempomap, a 10-minute beat track"
printf '0 1.5\n450 1.5\n900 1.5\n' >tempo.txt
"$bin/tempomap" tempo.txt beats.f32 >/dev/null
bytes=$(stat -c %s beats.f32)
for _ in $(seq "$runs"); do
  once tempomap "$bin/tempomap" tempo.txt beats.f32
  once dd dd if=/dev/zero of=dd.out bs=65536 count="$bytes" iflag=count_bytes status=none
done
show tempomap
show dd "dd of $bytes bytes"
echo "    $(ratio "${best[tempomap]}" "${best[dd]}") x the time of dd"
rm -f tempo.txt beats.f32 dd.out

echo "wavmix, 8 mono files of 10 minutes"
inputs=()
for k in $(seq 8); do
  sox -n -r 44100 -b 16 -c 1 "in$k.wav" synth 600 sine $((220 * k)) vol 0.5
  inputs+=("in$k.wav")
done
for _ in $(seq "$runs"); do
  once sox-mix sox -D -m "${inputs[@]}" sox.wav
  once wavmix-gain "$bin/wavmix" -g -18.0618 -o out.wav "${inputs[@]}"
  once wavmix-peak "$bin/wavmix" -o out.wav "${inputs[@]}"
done
show sox-mix "sox -D -m (each input 1/8)"
show wavmix-gain "wavmix -g -18.0618 (1/8)"
show wavmix-peak "wavmix, peak normalised"
echo "    fixed gain: $(ratio "${best[sox-mix]}" "${best[wavmix-gain]}") x as fast as sox; peak normalised (two passes): $(ratio "${best[sox-mix]}" "${best[wavmix-peak]}") x"
rm -f in*.wav sox.wav out.wav

echo
echo "== bench/beat.sh"
"$here/beat.sh" "$build"
echo
echo "== bench/trackmake.sh"
BIN="$bin" BENCH_DIR="$work" "$here/trackmake.sh"
echo
echo "== bench/tapverb.sh"
if [ -x "$bin/tapverb" ]; then
  BIN="$bin" "$here/tapverb.sh"
else
  echo "  tapverb is not built (FFTW not found): left out"
fi

