#!/usr/bin/env bash
# Renders the example into a fresh folder and checks that every file the
# README promises is there and that each WAV file is whole: canonical ids,
# the expected channel count, and a data size that matches the file. The
# timing must agree end to end: the lead's score keeps the tempo of
# tempo.txt and lasts up to the last lead cue, and the figure is repeated at
# cuetime's sample numbers.
# Usage: examples/check_render.sh <bindir>
set -euo pipefail

bin=${1:?usage: check_render.sh <bindir>}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

problems=0
problem() {
  echo "check_render.sh: $*"
  problems=$((problems + 1))
}

le32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
le16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }

check_wav() { # check_wav <file> <channels>
  local f=$out/$1 size
  [[ -f $f ]] || { problem "$1 was not written"; return; }
  size=$(stat -c %s "$f")
  ((size > 44)) || { problem "$1 holds no samples"; return; }
  [[ $(head -c4 "$f") == RIFF && $(dd if="$f" bs=1 skip=8 count=4 2>/dev/null) == WAVE ]] ||
    problem "$1 lacks the RIFF/WAVE ids"
  [[ $(le16 "$f" 22) == "$2" ]] || problem "$1 has $(le16 "$f" 22) channels, not $2"
  [[ $(le32 "$f" 40) == $((size - 44)) ]] || problem "$1 announces $(le32 "$f" 40) data bytes but holds $((size - 44))"
  [[ $(le32 "$f" 4) == $((size - 8)) ]] || problem "$1 has a RIFF size of $(le32 "$f" 4), not $((size - 8))"
}

SUITE_BIN=$bin "$here/render.sh" "$out" >"$out/render.log" || {
  cat "$out/render.log"
  problem "render.sh failed"
  exit 1
}

frames() { # frames <file> <channels>: the sample frames of a whole WAV file
  echo $(($(le32 "$out/$1" 40) / (2 * $2)))
}

for wav in lead.WAV ostinato.WAV ostinato_x4.wav; do check_wav "$wav" 1; done
for wav in duet.wav lead_room.wav ostinato_room.wav mix.wav; do check_wav "$wav" 2; done
for list in lead_early.txt ostinato_early.txt tail.txt; do
  [[ $(tail -n1 "$out/$list" 2>/dev/null) == END ]] || problem "$list is not a whole tap list"
done
for sheet in cues.txt cues_samples.txt cues_beattrack.txt; do
  [[ $(wc -l <"$out/$sheet") == $(wc -l <"$here/cues.txt") ]] || problem "$sheet lost lines"
  awk 'NR > 1 && $1 < last { bad = 1 } { last = $1 } END { exit bad }' "$out/$sheet" ||
    problem "the times in $sheet do not rise"
done

# The score's tempo line names the entries of tempo.txt, in order.
score_tempo=$(awk '$1 == "tempo" { $1 = ""; print }' "$here/phrase.score" | xargs)
file_tempo=$(awk '$1 !~ /^#/ && NF >= 2 { printf "%s %s ", $1, $2 }' "$here/tempo.txt" | xargs)
[[ $score_tempo == "$file_tempo" ]] || problem "phrase.score's tempo ($score_tempo) is not tempo.txt's ($file_tempo)"

# cuetime's sample numbers place the lead's end and every repeat of the figure.
read -r lead_end first step count < <(awk '
  $2 == "lead" { end = $1 }
  $2 == "ostinato" { t[++n] = $1 }
  END { print end, t[1], t[2] - t[1], n }' "$out/cues_samples.txt")
[[ $(frames lead.WAV 1) == "$lead_end" ]] || problem "lead.WAV holds $(frames lead.WAV 1) frames, not the $lead_end of its last cue"
((count == 4)) || problem "cues_samples.txt names $count ostinato cues, not 4"
expected=$((first + (count - 1) * step + $(frames ostinato.WAV 1)))
[[ $(frames ostinato_x4.wav 1) == "$expected" ]] ||
  problem "ostinato_x4.wav holds $(frames ostinato_x4.wav 1) frames, not the $expected of its cues"
grep -q "every $step samples after $first samples of silence" "$out/render.log" ||
  problem "render.sh did not repeat the figure at cuetime's numbers"

((problems == 0))
