#!/usr/bin/env bash
# Renders the example into a fresh folder and checks that every file the
# README promises is there and that each WAV file is whole: canonical ids,
# the expected channel count, and a data size that matches the file. The
# timing must agree end to end: the lead's score keeps the tempo of
# tempo.txt and lasts up to the last lead cue, and the figure is repeated at
# cuetime's sample numbers. Last, every file is held to the bytes it has
# always had.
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

# Every file the example writes, byte for byte (the spectrogram, drawn by
# sox where it is installed, aside). The voices' bits rest on the system
# maths library's cos and pow: should it change, check that the rest of this
# script passes, then regenerate the list with
#   examples/render.sh /tmp/x && (cd /tmp/x && sha256sum $(ls | grep -v '\.png$' | sort))
expected_hashes='3db5d1be33d48b6f8279861fbe56a1c83337633fdee221a242d6366d3fb98e4c  beats.f32
5e799ab59f195c6ee071b84f7d1ac674938cf0d7cbc92bfd6d32fb3f65c818d7  cues.txt
774b920c63cd976878396f9652eb614cfcd4b0948d6c1d120fca521e500a4752  cues_beattrack.txt
b8b1fb59fc0cc2684ef9bba9480d5785e04c4a17c0947fa8411fd65c830b5162  cues_samples.txt
b5098319de8074932bba0fb9cc7f6aac95b9b0d951a548bf929d3c12abb6b78b  duet.wav
5195379598c60aaadb10bd82013354acdea5d0cefeef534e875e7df04edb5f21  lead.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead.AM
bea1e4e0086c769e0f84558ca970036e519e86df4840455cacd925607cc2987b  lead.E
0838c1acea34cf2ab6f7ca9b8fba1f2c9560f16c7baee1d50ea6bb270d7d2147  lead.FM
61ed88fb0a6db2afac5053cf4544a297a22b4c7f4395ef17714f7ee1c7cd6a39  lead.LF
9822eddbb0b09798890f3bdcee4ad1b62591b9081bed86ca59da898ff2568a49  lead.N
f11ab62511062a2c23bac683243658ed5a5c86e9eb006526c0dc0a8aa3989557  lead.WAV
064fcf192c2b660b9c991e1f8ca3ffecde9c1f6509db402dbf0957ed16b703ed  lead.Z1F
2b5bbdb416322c061d2aec3f2b32293137f4299c3ac0123e6df38f2da71512e0  lead.Z1R
4681efe5ba5d3061cffc22ab0f6f233f65289f5c3cee92b2bd49dcd066ed0d00  lead.Z2F
58b99a098ce222bbbad34b55a0d6aa5e9ccfa7f9e7003e96dcd69ced256fb158  lead.Z2R
1da86e6dc7282f13a8333e58daabcd27e02b1a90decf710173ea1405edeb5d2d  lead.Z3F
c1dc6f789188826655b33dcb539c3d00d696dd07df10da6052c5ccc8af1347c5  lead.Z3R
4435159264a842f505ad117335b81c848f205f376d0b38536a8d8bb2b8f96b32  lead.Z4F
4f54bc2975bdad7693581d22e1fd7e80b48040ffd903fa1c93beb9e6022d86c7  lead.Z4R
45d304b15eb8a261d1a300befe5e4c058b9ceed769a4ef973f93987bc9d3e9ae  lead.Z5F
874c05bbc376f6af4e0c0722882f6dedb1a606b4001e02a98e9a1ba3bde6d745  lead.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead.ZM
d3b979186e1946ae42a8ee291ecd4e5da7d15c14535790cb32cff433a9e2753e  lead_early.txt
9bf010c3607690aed9fcb934286015f7cbf3c1faca5476183dc22661b4e1fcca  lead_room.wav
3354346faf3201201dc52cacb764bf8e8b6c9317ddefb10571ce63b1d28bbae7  mix.wav
0db1aed3d04fc8dd16bd8ae2bd73d70a8b20ba77efb36cc58025affe36b54712  ostinato.WAV
7aae8cdffa4342befe8713acdeabcbce13a8b7275c229513168822faf0e948dc  ostinato_early.txt
f0da94585a9d40e8c3c6672ce78725c2103188df3f556574c70d047d951c6556  ostinato_room.wav
c5fc1262199ffeaceb669610737103cd107cb4626e1ad9ee3c038e045199e951  ostinato_x4.wav
a5453cff9e58706bddde87a0738c465a5f98e92d78cdaaffc13ddd03c1d9e6cf  tail.txt'
(cd "$out" && sha256sum --quiet -c <<<"$expected_hashes") >"$out/hashes.log" 2>&1 ||
  problem "files differ from the ones the example always wrote: $(grep -v '^sha256sum' "$out/hashes.log" | tr '\n' ' ')"

((problems == 0))
