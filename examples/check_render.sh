#!/usr/bin/env bash
# Renders the example into a fresh folder and checks that every file the
# README promises is there and that each WAV file is whole: canonical ids,
# the expected channel count, and a data size that matches the file. The
# timing must agree end to end: the lead's score keeps the tempo of
# tempo.txt and lasts up to the last lead cue, and the figure is repeated at
# cuetime's sample numbers. The balance is measured (integrated loudness,
# by the build's test probe over libebur128): the lead in its room is not
# quieter than the figure in its room, and the mix ends at -16 LUFS under a
# true peak of -1 dBTP. Last, every file is held to the bytes it has always
# had.
# Usage: examples/check_render.sh <bindir> [<loudness_probe>]
#   (the probe by default from the build's tests folder beside <bindir>)
set -euo pipefail

bin=${1:?usage: check_render.sh <bindir> [<loudness_probe>]}
probe=${2:-$bin/../tests/loudness_probe}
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

# The balance, in LUFS and dBTP. Integrated loudness is read to 0.01 LU and
# depends on no more than the samples, so 0.1 LU is a margin for rounding
# alone; the mix may miss its target by the 0.5 LU that loudness
# normalisation allows.
if [[ ! -x $probe ]]; then
  problem "$probe is not built: the balance is not measured"
elif ! measured=$("$probe" "$out/lead_room.wav" "$out/ostinato_room.wav" "$out/mix.wav"); then
  problem "$probe could not measure the room renders and the mix"
else
  read -r _ lead _ _ figure _ _ mix mix_peak <<<"$(tr '\n' ' ' <<<"$measured")"
  awk -v l="$lead" -v f="$figure" 'BEGIN { exit !(l >= f - 0.1) }' ||
    problem "the lead in its room ($lead LUFS) is quieter than the figure in its room ($figure LUFS)"
  awk -v m="$mix" 'BEGIN { exit !(m >= -16.5 && m <= -15.5) }' ||
    problem "mix.wav measures $mix LUFS, not -16"
  awk -v p="$mix_peak" 'BEGIN { exit !(p <= -0.9) }' ||
    problem "mix.wav has a true peak of $mix_peak dBTP, above -1"
fi

# Every file the example writes, byte for byte (the spectrogram, drawn by
# sox where it is installed, aside). The voices' bits rest on the system
# maths library's cos and pow: should it change, check that the rest of this
# script passes, then regenerate the list with
#   examples/render.sh /tmp/x && (cd /tmp/x && sha256sum $(ls | grep -v '\.png$' | sort))
expected_hashes='3db5d1be33d48b6f8279861fbe56a1c83337633fdee221a242d6366d3fb98e4c  beats.f32
6756ee06cd88f9067937efba3a69e569fd89e453b8a3cc202ec3fda13334d063  cues.txt
774b920c63cd976878396f9652eb614cfcd4b0948d6c1d120fca521e500a4752  cues_beattrack.txt
6260c0cdf9ec6b9e652274700bdb068fb4ef9765c1147ecae4846f2f8e836a2b  cues_samples.txt
4a31c8cac5a0e7a1442383082603a6a6cfff94feaf3d3be4f7faf09e9c4aa1a9  duet.wav
a91bbcbfc919a6911d2e82480065c468fc7c0b5dbcfeeb764d15e4e7b716fd70  lead.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead.AM
bea1e4e0086c769e0f84558ca970036e519e86df4840455cacd925607cc2987b  lead.E
0838c1acea34cf2ab6f7ca9b8fba1f2c9560f16c7baee1d50ea6bb270d7d2147  lead.FM
61ed88fb0a6db2afac5053cf4544a297a22b4c7f4395ef17714f7ee1c7cd6a39  lead.LF
9822eddbb0b09798890f3bdcee4ad1b62591b9081bed86ca59da898ff2568a49  lead.N
5f4cf59d7a7022ee9a8aed2b5b9fc984d67303e6ea97d810eed1eeb246db5d0a  lead.WAV
345921e6ef6b33a2028bd83ca9ddcf7c1d7d79687393d2570b0db1ec0c7969f6  lead.Z1F
f933f4671f0ef5228765e8c5b0a0f34ad0b8c5a2fdbb7477e343949e141a9398  lead.Z1R
0dd943e85b8705f0911b91bda96072f2c52a7138ee03c4c4db8d3431a02b7c78  lead.Z2F
2336ddd4d39edcda9970e68ae297fef7c947ac176019da63ef4406f980f069de  lead.Z2R
56ecf5801f33d5478e3c26822b9a7368f0050a5b7a9195fdea38cfa34d3a901c  lead.Z3F
ea5d11e188bfaa650f014483c424922b194d9f62908a776232350f8a82cb0f48  lead.Z3R
4435159264a842f505ad117335b81c848f205f376d0b38536a8d8bb2b8f96b32  lead.Z4F
60022d388117a938cd913709741481faa97d86ce4584f09e1039005c85ad3884  lead.Z4R
45d304b15eb8a261d1a300befe5e4c058b9ceed769a4ef973f93987bc9d3e9ae  lead.Z5F
feb5d00bb6c7418538e384bdbc3cfa7e03c8fa6251a753dd91427fd1a99b3188  lead.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead.ZM
d3b979186e1946ae42a8ee291ecd4e5da7d15c14535790cb32cff433a9e2753e  lead_early.txt
55a4a18b2ca260a36120d10a255a4ba496a428fbf93abaa973b26258cb8d8b30  lead_noise.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.AM
0666c58c290e9067f472ce0355cd8b8f3863a7fb9f08d65376822812fb5e8c2a  lead_noise.E
c78c344c26ec6e7e96fd56e552df53d73afb47fdade303081b68e0c5ce742762  lead_noise.FM
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.LF
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.N
2358bfabb097425e0df127f4f2b8cc0ea6de4260d64013ee3e4e0a3bf7a99fb3  lead_noise.WAV
a807449be037afcb82c53e44193d40ffee574eb75e95707bb2c37662e9362037  lead_noise.Z1F
bfdfd623598eb16087c1f752d5664f818942ca859d590356a42ce0e414fe4a90  lead_noise.Z1R
960ccf52af1671610bfb4c147e34d37cc38ae57af0b82a93e526ac7b23bdab13  lead_noise.Z2F
3101fbbf43fd9ca3ab5a74843f933d04499f4c063848027d5f6856a29b89c574  lead_noise.Z2R
d1b2ac9dcb061b1e960c30bf434fdc6872d0510ada75318f5b9fffb3c82e8d8d  lead_noise.Z3F
41094c89e1ff15988572941921ecc6d242441265b20b090128d77789c1eb6b06  lead_noise.Z3R
02e84370605fbec68f74eb94e3ecee8d85604cb52f8e524a33655c714b81ef42  lead_noise.Z4F
ab4f5bc23c46c479ae59e337adefd377c5c1d65a05d3ea57094951588c6a2afa  lead_noise.Z4R
2bb080cae6150c09ecf5a0c5fa1aae801305805a1bdf9685c280cd7efe31265f  lead_noise.Z5F
88969cb0d813b4594dcc9387864b6be3bed7846ed6ff073d7e4f3261c2e15c8f  lead_noise.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead_noise.ZM
46aa6633a2bf49feca8c38b633881b064418d7e689b8baa8fb5f345b050ded99  lead_room.wav
97a611f7bf3ac42a422c0746f4e77f1c75e5e1823115a2b3d1817dd0b666a398  lead_sung.wav
c6ed696c258a36496e60944a1860e59eb93524ad810851902572da6dec629844  mix.wav
d4423a73179a3dc41537e332e5bcfb36fcf8cd837126acb633e9b0deacce20ec  ostinato.WAV
ee35af76254194190cce1ed999cbe2f198994a1af3480310dd57c762d0083023  ostinato_early.txt
69b00e78fb17046ce2b4978b3d974cab216205c01e43d0535e28d276ad7b124e  ostinato_room.wav
51ac027deedf7ace2cc7ed98511ae7221ab2e5375f093c5b5d6967f51f8d18a6  ostinato_x4.wav
a5453cff9e58706bddde87a0738c465a5f98e92d78cdaaffc13ddd03c1d9e6cf  tail.txt'
(cd "$out" && sha256sum --quiet -c <<<"$expected_hashes") >"$out/hashes.log" 2>&1 ||
  problem "files differ from the ones the example always wrote: $(grep -v '^sha256sum' "$out/hashes.log" | tr '\n' ' ')"

((problems == 0))
