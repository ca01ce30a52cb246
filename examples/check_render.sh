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

for wav in lead.WAV lead_noise.WAV lead_sung.wav ostinato.WAV ostinato_x4.wav; do check_wav "$wav" 1; done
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
564b9a0171350f4d1266d358ddfaf520083ba5d40d10ec343d01cf2c997bac25  duet.wav
d63d25cd0644bc30e8c4f324283596614a138688c59781eb9e796574cc4e67c7  lead.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead.AM
bea1e4e0086c769e0f84558ca970036e519e86df4840455cacd925607cc2987b  lead.E
0838c1acea34cf2ab6f7ca9b8fba1f2c9560f16c7baee1d50ea6bb270d7d2147  lead.FM
61ed88fb0a6db2afac5053cf4544a297a22b4c7f4395ef17714f7ee1c7cd6a39  lead.LF
9822eddbb0b09798890f3bdcee4ad1b62591b9081bed86ca59da898ff2568a49  lead.N
9c4d8a1a0efb17c285a5b7b93f69f9b14599a6eabca7b6ffe549f5f257e7f499  lead.WAV
62fae768a82f6078a47e43f10d0e63880fe47a6481f2419e15ecf0c5d2705a9a  lead.Z1F
61804a521953549a10db39c5f5f0f374fa41b00264e085a36e1a815366872b8e  lead.Z1R
84b24058e877c589fbbb8797fac74fa334c7bffc73108dd0f3ddf68ae9d402b3  lead.Z2F
54c59fe043fab4f4c8508492353add240d9d75c7521ed2d65083ec31b2df2d4a  lead.Z2R
02cd1efbba193b64acc0b562a9614933e9e69e905e5ffbd72459f00430d9d4a4  lead.Z3F
1dfe5513c0c26a34762fd4aec90885586a6654a061c55cd4d764ce542d8b8082  lead.Z3R
4435159264a842f505ad117335b81c848f205f376d0b38536a8d8bb2b8f96b32  lead.Z4F
275047a6a6062b55dab43258e35c911c47ccb2ced7445cc2ea26aacd515112f9  lead.Z4R
45d304b15eb8a261d1a300befe5e4c058b9ceed769a4ef973f93987bc9d3e9ae  lead.Z5F
a02a83249ff27caa558c181580d7a398af57ba42342e297632d0fb4e1f156ae0  lead.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead.ZM
d3b979186e1946ae42a8ee291ecd4e5da7d15c14535790cb32cff433a9e2753e  lead_early.txt
55a4a18b2ca260a36120d10a255a4ba496a428fbf93abaa973b26258cb8d8b30  lead_noise.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.AM
0666c58c290e9067f472ce0355cd8b8f3863a7fb9f08d65376822812fb5e8c2a  lead_noise.E
84cea9d5635d221b0302cd5871ae32f441c8512de51ab4b4321f53d34a265bc8  lead_noise.FM
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.LF
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.N
4fb1bd6d345fb05c3acee38a175cd6a6d76b9398e5cb25880ecf493f3bf20383  lead_noise.WAV
ce8c3d3975975c7466724e1c539117e0413d600b6dd11d17636670c0cd96e689  lead_noise.Z1F
8c6870265df1dd9a241a9fd169bbe17062111e4223dde9ed129734fbdacff690  lead_noise.Z1R
2d65c19b9216a598f6a3eb1eefea0805eda3aee235214a686f54e62f5962e611  lead_noise.Z2F
b67d7da29790f412f31ae523002ed2098906c23c2b5c8f7672643db83357c738  lead_noise.Z2R
11e6297b2c49d58bd00273266bff9143708d844924b3897848e9daebc986d370  lead_noise.Z3F
80a321a80a72d317706672c26393f7fe23c64f3e65181751ebee265a02f65ab2  lead_noise.Z3R
05c8c50c1100e7d98d768389948dbc7b40bc1edf8c4fd0c4e5587f5e28ce7ed2  lead_noise.Z4F
632a70940a12b32c2f98812965c5eb7ccda0c7f5194135a57a762e2b79ace821  lead_noise.Z4R
583124a4ab5c2638d2a61d077f8f29ef18b228805a8836e2b0e8aed2a1261cf1  lead_noise.Z5F
9fca43763ad078ccbd1e0beb2527a114f07f40d759776ff202a9aea336879f18  lead_noise.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead_noise.ZM
67b848021359087e49019dba23d04f7677d0cdcd2f708d4e300c911d904d72fa  lead_room.wav
3c46bb484e64943dd5ae3e2e5c57803f844d95c1e669f7d5a32025821a112a40  lead_sung.wav
f96207fa830d8d7e1f4ebfac9f522ac078a9865456825fcd087f48cfebaaedf3  mix.wav
d4423a73179a3dc41537e332e5bcfb36fcf8cd837126acb633e9b0deacce20ec  ostinato.WAV
7aae8cdffa4342befe8713acdeabcbce13a8b7275c229513168822faf0e948dc  ostinato_early.txt
577eda2cabe700e40742c511f2de6fdb885d67ab33ee6216e007e5419d0ec784  ostinato_room.wav
51ac027deedf7ace2cc7ed98511ae7221ab2e5375f093c5b5d6967f51f8d18a6  ostinato_x4.wav
a5453cff9e58706bddde87a0738c465a5f98e92d78cdaaffc13ddd03c1d9e6cf  tail.txt'
(cd "$out" && sha256sum --quiet -c <<<"$expected_hashes") >"$out/hashes.log" 2>&1 ||
  problem "files differ from the ones the example always wrote: $(grep -v '^sha256sum' "$out/hashes.log" | tr '\n' ' ')"

((problems == 0))
