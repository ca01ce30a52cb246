#!/usr/bin/env bash
# trackmake on a 10-minute score (17 tracks of 26460000 values, 1.8 GB)
# against dd writing the same bytes into 17 files (into an empty folder,
# and over the files of the run before), and sing on the same
# score against trackmake followed by larynth: the best wall time of $RUNS
# runs (default 5) each, measured in turns, with the peak resident memory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || echo "$here/..")
bin=${BIN:-$root/build/bin}
for p in trackmake sing larynth; do
  [ -x "$bin/$p" ] || { echo "Build $p first (expected at $bin/$p)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (Debian package: time)"; exit 1; }
runs=${RUNS:-5}

work=$(mktemp -d -p "${BENCH_DIR:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=bench/timing.sh
source "$here/timing.sh"

echo "cores: $(nproc); load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# A phrase of notes and vowels that glides all through the 10 minutes.
{
  echo "length 600"
  printf 'N'; for t in $(seq 0 2 600); do printf ' %d %s' "$t" "$(( (t / 2) % 2 == 0 ? 57 : 62 ))"; done; echo
  printf 'vowel'; v=(a i u O E); for t in $(seq 0 3 600); do printf ' %d %s' "$t" "${v[$(( (t / 3) % 5 ))]}"; done; echo
  echo "A 0 -40 1 -14 599 -14 600 -40"
}>song.score

"$bin/trackmake" song.score song >/dev/null
bytes=$(stat -c %s song.N)
# dd_all [renamed]: dd writes the 17 files, each over the old one in place,
# or (renamed) each into a new file that then replaces the old one whole,
# as trackmake replaces its tracks.
dd_all() {
  for i in $(seq 17); do
    if [ "${1:-}" = renamed ]; then
      dd if=/dev/zero of=".dd.$i.new" bs=65536 count="$bytes" iflag=count_bytes status=none
      mv ".dd.$i.new" "dd.$i"
    else
      dd if=/dev/zero of="dd.$i" bs=65536 count="$bytes" iflag=count_bytes status=none
    fi
  done
}
export -f dd_all
export bytes

echo "trackmake, a 10-minute score: 17 tracks of $((bytes / 4)) values"
# Into an empty folder, then over the tracks of the run before. Replacing
# a file whole keeps the old one until the new one is complete, so that
# run needs twice the memory for the page cache, which a virtual machine
# may have to find afresh each time.
for _ in $(seq "$runs"); do
  rm -f song.[A-Z]* dd.*
  once trackmake-new "$bin/trackmake" song.score song
  rm -f dd.*
  once dd-new bash -c dd_all
done
for _ in $(seq "$runs"); do
  once trackmake "$bin/trackmake" song.score song
  once dd bash -c dd_all
  once dd-renamed bash -c "dd_all renamed"
done
echo "  into an empty folder:"
show trackmake-new trackmake
show dd-new "dd of 17 x $bytes bytes"
echo "    $(ratio "${best[trackmake-new]}" "${best[dd-new]}") x the time of dd"
echo "  over the files of the run before:"
show trackmake trackmake
show dd "dd, each file written over in place"
show dd-renamed "dd, each file replaced whole"
echo "    $(ratio "${best[trackmake]}" "${best[dd]}") x the time of dd in place, $(ratio "${best[trackmake]}" "${best[dd-renamed]}") x the time of dd replacing whole"
rm -f dd.*

echo "sing, the same score, against trackmake followed by larynth"
for _ in $(seq "$runs"); do
  once sing "$bin/sing" song.score sung.wav
  once two bash -c "'$bin/trackmake' song.score song && '$bin/larynth' song"
done
show sing
show two "trackmake + larynth"
echo "    $(ratio "${best[two]}" "${best[sing]}") x as fast as trackmake + larynth"
cmp -s song.WAV sung.wav && echo "    same bytes" || echo "    the WAV files differ"
