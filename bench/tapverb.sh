#!/usr/bin/env bash
# Speed of the tap programs, run by hand (not by CI). tapverb renders a room
# of echomap 5 0.5 0 plus tailmap onto
#   - 60 s of full-scale noise (the loudest material there is, which needs
#     two gain digits throughout) and 60 s of a voice-like tone peaking at
#     -6 dBFS with pauses (typical material, which needs one), with a fixed
#     gain, on all the cores it may use against one core (taskset; on a
#     busy machine that core is shared with others) and one thread (-j 1);
#   - 10 minutes of noise, peak normalised (the default) against a fixed
#     gain, on all cores: the default mode reads back the sums it kept;
# and echomap and tailmap write their lists (200 runs each) against plain
# programs that print the same lines with fprintf.
# Every figure is the best of $RUNS runs (default 5), a figure and its
# yardstick measured in turns, so that the machine's other work weighs on
# both alike. Uses echomap and tailmap from the build (or from $TAPS_BIN)
# when they are there; otherwise it writes tap lists of the same size and
# reach itself.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || echo "$here/..")
bin=${BIN:-$root/build/bin}
taps_bin=${TAPS_BIN:-$bin}
tapverb=$bin/tapverb
[ -x "$tapverb" ] || { echo "Build tapverb first (expected at $tapverb)"; exit 1; }
[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (Debian package: time)"; exit 1; }
command -v perl >/dev/null || { echo "Needs perl"; exit 1; }
command -v taskset >/dev/null || { echo "Needs taskset (Debian package: util-linux)"; exit 1; }
runs=${RUNS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
seconds=60
samples=$((rate * seconds))
long_samples=$((rate * 600))

le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }
header() {
  printf RIFF; le32 $((samples * 2 + 36)); printf 'WAVEfmt '; le32 16; le16 1; le16 1
  le32 $rate; le32 $((rate * 2)); le16 2; le16 16; printf data; le32 $((samples * 2))
}
{ header; head -c $((samples * 2)) /dev/urandom; } >"$work/noise.wav"
{ samples=$long_samples header; head -c $((long_samples * 2)) /dev/urandom; } >"$work/noise10.wav"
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

# shellcheck source=bench/timing.sh
source "$here/timing.sh"

room() { echo "$work/early.txt" "$work/tail.txt"; }

echo "tap programs: $(($(wc -l <"$work/early.txt") + $(wc -l <"$work/tail.txt") - 2)) taps from $source; best of $runs runs"
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

for input in noise voice; do
  for ((i = 0; i < runs; i++)); do
    once "$input-one" taskset -c 0 "$tapverb" -g -20 "$work/$input.wav" "$work/out.wav" $(room)
    once "$input-thread" "$tapverb" -j 1 -g -20 "$work/$input.wav" "$work/out.wav" $(room)
    once "$input-all" "$tapverb" -g -20 "$work/$input.wav" "$work/out.wav" $(room)
  done
  echo "tapverb, $seconds s of $input, fixed gain:"
  show "$input-one" "one core (taskset -c 0)"
  show "$input-thread" "one thread, any core (-j 1)"
  show "$input-all" "all cores"
  echo "  all cores over one core: $(ratio "${best[$input-one]}" "${best[$input-all]}")x faster; over one thread: $(ratio "${best[$input-thread]}" "${best[$input-all]}")x"
done

for ((i = 0; i < runs; i++)); do
  once long-fixed "$tapverb" -g -20 "$work/noise10.wav" "$work/out.wav" $(room)
  once long-normal "$tapverb" "$work/noise10.wav" "$work/out.wav" $(room)
done
echo "tapverb, 10 minutes of noise, all cores:"
show long-fixed "fixed gain (-g -20)"
show long-normal "peak normalised (default)"
echo "  default over fixed gain: $(ratio "${best[long-normal]}" "${best[long-fixed]}")x the time"

# The plain programs: one fprintf per line, as the lists were first written.
if command -v cc >/dev/null && [ -x "$taps_bin/echomap" ] && [ -x "$taps_bin/tailmap" ]; then
  cat >"$work/plain_tail.c" <<'C'
#include <math.h>
#include <stdio.h>
int main(int argc, char **argv) {
  FILE *f = fopen(argv[1], "w");
  unsigned long s = 1;
  for (int c = 0; c < 2; c++) {
    double a = 60.0, b = 2000.0;
    for (int k = 0; k < 4855; k++) {
      s = s * 1103515245 + 12345;
      long d = (long)((s >> 1 & 0x7fffffff) / 2147483647.0 * 1000.0 + b);
      s = s * 1103515245 + 12345;
      short g = (short)(int)(exp(b * -5.22128139e-05) * ((s >> 1 & 0x7fffffff) / 2147483647.0 * 32767.0) * (1 + (-2000.0 / (b + 1000.0))));
      fprintf(f, c ? "R   %6ld   %6d\n" : "L   %6ld   %6d\n", d, g);
      b = b + (a + 40.0);
      a = a * 0.995;
    }
  }
  fprintf(f, "END\n");
  fclose(f);
  return 0;
}
C
  cat >"$work/plain_echo.c" <<'C'
#include <math.h>
#include <stdio.h>
int main(int argc, char **argv) {
  FILE *f = fopen(argv[1], "w");
  for (int i = 0; i < 18; i++) fprintf(f, "%c   %6.0lf   %6.0lf\n", i % 2 ? 'R' : 'L', 649.0 + 100.3 * i, 32767.0 / (1 + i * i));
  fprintf(f, "END\n");
  fclose(f);
  return 0;
}
C
  cc -O2 -o "$work/plain_tail" "$work/plain_tail.c" -lm
  cc -O2 -o "$work/plain_echo" "$work/plain_echo.c" -lm
  for ((i = 0; i < runs; i++)); do
    once echo-plain bash -c "for ((k = 0; k < 200; k++)); do '$work/plain_echo' '$work/e.txt'; done"
    once echo-ours bash -c "for ((k = 0; k < 200; k++)); do '$taps_bin/echomap' '$work/e.txt' 5 0.5 0; done"
    once tail-plain bash -c "for ((k = 0; k < 200; k++)); do '$work/plain_tail' '$work/t.txt'; done"
    once tail-ours bash -c "for ((k = 0; k < 200; k++)); do '$taps_bin/tailmap' '$work/t.txt'; done"
  done
  echo "echomap and tailmap, 200 runs each:"
  show echo-plain "plain echomap (fprintf per line)"
  show echo-ours "echomap"
  show tail-plain "plain tailmap (fprintf per line)"
  show tail-ours "tailmap"
  echo "  echomap over plain: $(ratio "${best[echo-ours]}" "${best[echo-plain]}")x the time; tailmap over plain: $(ratio "${best[tail-ours]}" "${best[tail-plain]}")x the time"
fi
