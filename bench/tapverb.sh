#!/usr/bin/env bash
# Speed of tapverb on 60 s of input through a room of echomap 5 0.5 0 plus
# tailmap: prints the real-time factor and the peak memory of both modes for
# two inputs: full-scale noise (the loudest material there is, which needs
# two gain digits throughout) and a voice-like tone peaking at -6 dBFS with
# pauses (typical material, which needs one). Each figure is the median of
# $RUNS runs (default 5), since other work on the machine disturbs single runs.
# Uses echomap and tailmap from the build (or from $TAPS_BIN) when they are
# there; otherwise it writes tap lists of the same size and reach itself.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || echo "$here/..")
bin=${BIN:-$root/build/bin}
taps_bin=${TAPS_BIN:-$bin}
tapverb=$bin/tapverb
[ -x "$tapverb" ] || { echo "Build tapverb first (expected at $tapverb)"; exit 1; }
[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (Debian package: time)"; exit 1; }
command -v perl >/dev/null || { echo "Needs perl"; exit 1; }
runs=${RUNS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
seconds=60
samples=$((rate * seconds))

le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }
header() {
  printf RIFF; le32 $((samples * 2 + 36)); printf 'WAVEfmt '; le32 16; le16 1; le16 1
  le32 $rate; le32 $((rate * 2)); le16 2; le16 16; printf data; le32 $((samples * 2))
}
{ header; head -c $((samples * 2)) /dev/urandom; } >"$work/noise.wav"
# Eight harmonics of a wavering 120-160 Hz pitch in syllables of 0.3 s,
# every third half second silent.
{
  header
  perl -e '
    use strict;
    my ($n, $rate) = @ARGV;
    my $pi = 4 * atan2(1, 1);
    my (@wave, $peak);
    for my $i (0 .. 4095) {
      my $v = 0;
      $v += sin($_ * 2 * $pi * $i / 4096) / $_ for 1 .. 8;
      push @wave, $v;
      $peak = abs($v) if !defined $peak || abs($v) > $peak;
    }
    my ($phase, @s) = (0);
    for my $i (0 .. $n - 1) {
      my $t = $i / $rate;
      $phase += (140 + 20 * sin(2 * $pi * 0.7 * $t)) / $rate;
      $phase -= 1 if $phase >= 1;
      my $syllable = sin($pi * $t / 0.3);
      my $env = int($t * 2) % 3 == 2 ? 0 : $syllable * $syllable;
      push @s, int(16384 * $env * $wave[int($phase * 4096)] / $peak);
    }
    print pack("s<*", @s);
  ' "$samples" "$rate"
} >"$work/voice.wav"

if [ -x "$taps_bin/echomap" ] && [ -x "$taps_bin/tailmap" ]; then
  "$taps_bin/echomap" "$work/early.txt" 5 0.5 0
  "$taps_bin/tailmap" "$work/tail.txt"
  source="echomap and tailmap"
else
  cat >"$work/early.txt" <<'TAPS'
L      649    32767
L     1139    10631
R     1706     4737
L     1731     4600
L     2338     2521
R     2338     2521
L     2986     1545
L     3492     1130
R     3492     1130
R      668    10249
R     1177     1064
L     1745      472
R     1735     3696
R     2360      690
L     2360      690
R     2989     1367
R     3507      476
L     3507      476
END
TAPS
  # 4855 taps a channel from 2000 to about 209000 samples under a rising,
  # then falling envelope, as tailmap lays them out.
  LC_ALL=C awk 'BEGIN {
    srand(1)
    for (c = 0; c < 2; c++) {
      a = 60; b = 2000
      for (k = 0; k < 4855; k++) {
        d = int(rand() * 1000 + b)
        g = int(exp(b * -5.22128139e-05) * rand() * 32767 * (1 - 2000 / (b + 1000)))
        printf "%s   %6d   %6d\n", (c ? "R" : "L"), d, g
        b += a + 40; a *= 0.995
      }
    }
    print "END"
  }' >"$work/tail.txt"
  source="lists written by this script"
fi

# Prints the median wall and cpu time of $runs runs and the largest peak memory.
measure() {
  local label=$1 input=$2
  shift 2
  local walls=() cpus=() rss=0 i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -v "$tapverb" "$@" "$work/$input.wav" "$work/out.wav" "$work/early.txt" "$work/tail.txt" \
      >"$work/said" 2>"$work/time"
    walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")")
    cpus+=("$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time")")
    rss=$(awk -F': ' -v r="$rss" '/Maximum resident set size/ { print ($2 > r ? $2 : r) }' "$work/time")
  done
  local wall cpu
  wall=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  awk -v l="$label" -v w="$wall" -v c="$cpu" -v r="$rss" -v s="$seconds" -v said="$(cat "$work/said")" 'BEGIN {
    printf "%-30s wall %6.3f s  cpu %6.3f s  real-time factor %5.0fx (cpu %5.0fx)  peak memory %5.1f MiB  [%s]\n",
      l, w, c, (w > 0 ? s / w : 0), (c > 0 ? s / c : 0), r / 1024, said
  }'
}

echo "tapverb: $seconds s of input at $rate Hz, $(($(wc -l <"$work/early.txt") + $(wc -l <"$work/tail.txt") - 2)) taps from $source; median of $runs runs"
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for input in noise voice; do
  measure "$input, peak normalised" "$input"
  measure "$input, fixed gain (-g -20)" "$input" -g -20
done
