#!/usr/bin/env bash
# Speed of tapverb on 60 s of input through a room of echomap 5 0.5 0 plus
# tailmap: prints the real-time factor and the peak memory of both modes.
# Uses echomap and tailmap from the build (or from $TAPS_BIN) when they are
# there; otherwise it writes tap lists of the same size and reach itself.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || echo "$here/../..")
bin=${BIN:-$root/build/bin}
taps_bin=${TAPS_BIN:-$bin}
tapverb=$bin/tapverb
[ -x "$tapverb" ] || { echo "Build tapverb first (expected at $tapverb)"; exit 1; }
[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (Debian package: time)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
seconds=60
samples=$((rate * seconds))

le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }
{
  printf RIFF; le32 $((samples * 2 + 36)); printf 'WAVEfmt '; le32 16; le16 1; le16 1
  le32 $rate; le32 $((rate * 2)); le16 2; le16 16; printf data; le32 $((samples * 2))
  head -c $((samples * 2)) /dev/urandom
} >"$work/in.wav"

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

measure() {
  local label=$1
  shift
  /usr/bin/time -v "$tapverb" "$@" "$work/in.wav" "$work/out.wav" "$work/early.txt" "$work/tail.txt" \
    >"$work/said" 2>"$work/time"
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  awk -v l="$label" -v w="$wall" -v c="$cpu" -v r="$rss" -v s="$seconds" -v said="$(cat "$work/said")" 'BEGIN {
    printf "%-22s wall %6.3f s  cpu %6.3f s  real-time factor %6.0fx (cpu %6.0fx)  peak memory %5.1f MiB  [%s]\n",
      l, w, c, (w > 0 ? s / w : 0), (c > 0 ? s / c : 0), r / 1024, said
  }'
}

echo "tapverb: $seconds s of input at $rate Hz, $(($(wc -l <"$work/early.txt") + $(wc -l <"$work/tail.txt") - 2)) taps from $source"
measure "peak normalised" 
measure "fixed gain (-g -20)" -g -20
