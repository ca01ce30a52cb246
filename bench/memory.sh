#!/usr/bin/env bash
# Memory stays flat on very long inputs: larynth on a project of 5 million
# samples, tempomap writing over 20 million values, and stackmix repeating
# a sound of 3 million samples 1, 100 and 1000 times (a mix of up to 33
# million samples), each under a fixed ceiling on its maximum resident set
# size (from /usr/bin/time -v). Prints the figures; exits non-zero if a
# ceiling is passed or a run fails.
#
#   bench/memory.sh [bin-dir]     (default: build/bin)
#
# The generator holds a few chunks of 65536 values per track and tempomap
# one block of output, so both ceilings sit far below the input and output
# sizes (340 MB of tracks, 80 MB of beat track). stackmix holds its sound
# (6 MB) and one block of the mix, however many copies the mix holds: its
# ceiling is the same for every repeat count.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" && pwd)
larynth_ceiling_kb=${LARYNTH_CEILING_KB:-49152}
tempomap_ceiling_kb=${TEMPOMAP_CEILING_KB:-16384}
stackmix_ceiling_kb=${STACKMIX_CEILING_KB:-16384}
samples=5000000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$samples" <<'PY'
import struct, sys
work, n = sys.argv[1], int(sys.argv[2])
values = {"N": 57.0, "A": -6.0, "FM": 30.0, "AM": 3.0, "ZM": 0.9, "E": 0.25, "LF": 5.0}
for k, (r, f) in enumerate([(0.97, 700), (0.97, 1200), (0.95, 2600), (0.9, 3500), (0.9, 4500)], 1):
    values["Z%dR" % k] = r
    values["Z%dF" % k] = f
for ext, v in values.items():
    with open("%s/long.%s" % (work, ext), "wb") as out:
        out.write(struct.pack("<f", v) * n)
# Segments from beat 0 to 1000 at 100 beats per second, 441000 values each;
# the entry back at 0 starts the next one (a segment that falls writes
# nothing), so the running position never grows large enough to stall.
with open("%s/tempo.txt" % work, "w") as out:
    for _ in range(46):
        out.write("0 100\n1000 100\n")
# 3 million samples of a falling saw, behind a canonical header.
sound = 3000000
data = b"".join(struct.pack("<h", (i * 7) % 65536 - 32768) for i in range(65536))
data = (data * (sound // 65536 + 1))[: 2 * sound]
with open("%s/sound.wav" % work, "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" + struct.pack("<I", len(data)))
    out.write(data)
PY

# Runs a program in the work folder under /usr/bin/time -v and prints its
# peak memory against the ceiling and the size of what it wrote; fails if it
# failed or passed the ceiling.
measure() {
  local name=$1 ceiling=$2 output=$3
  shift 3
  if ! (cd "$work" && /usr/bin/time -v -o "$name.time" "$@" >"$name.out"); then
    echo "$name: failed"
    cat "$work/$name.out"
    return 1
  fi
  local rss
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")
  local verdict=ok
  [ "$rss" -le "$ceiling" ] || verdict="ABOVE THE CEILING"
  printf '%-13s %12d bytes written, peak RSS %7d KiB (ceiling %d KiB): %s\n' \
    "$name" "$(stat -c %s "$work/$output")" "$rss" "$ceiling" "$verdict"
  if [ -s "$work/$name.out" ]; then echo "          $(tail -n 1 "$work/$name.out")"; fi
  [ "$verdict" = ok ]
}

status=0
measure larynth "$larynth_ceiling_kb" long.WAV "$bin/larynth" long || status=1
measure tempomap "$tempomap_ceiling_kb" beat.trk "$bin/tempomap" tempo.txt beat.trk || status=1
for repeat in 1 100 1000; do
  measure "stackmix x$repeat" "$stackmix_ceiling_kb" mix.wav "$bin/stackmix" sound.wav mix.wav 30000 0 "$repeat" ||
    status=1
done
exit $status
