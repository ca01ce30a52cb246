#!/usr/bin/env bash
# Renders the example into a fresh folder and checks that every file the
# README promises is there and that each WAV file is whole: canonical ids,
# the expected channel count, and a data size that matches the file.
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

for wav in lead.WAV ostinato.WAV ostinato_x4.wav; do check_wav "$wav" 1; done
for wav in duet.wav lead_room.wav ostinato_room.wav mix.wav; do check_wav "$wav" 2; done
for list in lead_early.txt ostinato_early.txt tail.txt; do
  [[ $(tail -n1 "$out/$list" 2>/dev/null) == END ]] || problem "$list is not a whole tap list"
done
[[ $(wc -l <"$out/cues.txt") == $(wc -l <"$here/cues.txt") ]] || problem "cues.txt lost lines"
awk 'NR > 1 && $1 < last { bad = 1 } { last = $1 } END { exit bad }' "$out/cues.txt" ||
  problem "the times in cues.txt do not rise"

((problems == 0))
