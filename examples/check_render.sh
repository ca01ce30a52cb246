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
20b00c2fe9817c735b49c3239c4569c5237dd8a3d2c61e1cfb099aa09438a1d3  duet.wav
a91bbcbfc919a6911d2e82480065c468fc7c0b5dbcfeeb764d15e4e7b716fd70  lead.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead.AM
bea1e4e0086c769e0f84558ca970036e519e86df4840455cacd925607cc2987b  lead.E
0838c1acea34cf2ab6f7ca9b8fba1f2c9560f16c7baee1d50ea6bb270d7d2147  lead.FM
61ed88fb0a6db2afac5053cf4544a297a22b4c7f4395ef17714f7ee1c7cd6a39  lead.LF
9822eddbb0b09798890f3bdcee4ad1b62591b9081bed86ca59da898ff2568a49  lead.N
079ff71a5733a6da3af8b7ad7285ba8dad65665f7d1c3379d717057390c6594b  lead.WAV
72e8dece17da5cbfe1c06655f385367a04704839d44bdfb5ec6e38652ca240e1  lead.Z1F
93e238000e2e9d3e00f7a27e7808bf7738e7ae5b4973beb7efe16dac8d960b01  lead.Z1R
83fc47f44ee75fe6cde7c9440a0bad33a422a02ebb9b40550102ff2ba58a17e1  lead.Z2F
f9298b3e46650405c8544b767cd5295f754498af34428a85da6c4bb660eddf75  lead.Z2R
a9a7f13dd1c91d4e27a1bca42be7ce3a20d62bcf95deb5f1efa12b9bf9fa5409  lead.Z3F
69ecd86dffe330f9433468db08cb73bbef0f0ca36e0999ed23615f86679ef306  lead.Z3R
4435159264a842f505ad117335b81c848f205f376d0b38536a8d8bb2b8f96b32  lead.Z4F
60022d388117a938cd913709741481faa97d86ce4584f09e1039005c85ad3884  lead.Z4R
45d304b15eb8a261d1a300befe5e4c058b9ceed769a4ef973f93987bc9d3e9ae  lead.Z5F
feb5d00bb6c7418538e384bdbc3cfa7e03c8fa6251a753dd91427fd1a99b3188  lead.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead.ZM
d3b979186e1946ae42a8ee291ecd4e5da7d15c14535790cb32cff433a9e2753e  lead_early.txt
55a4a18b2ca260a36120d10a255a4ba496a428fbf93abaa973b26258cb8d8b30  lead_noise.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.AM
0666c58c290e9067f472ce0355cd8b8f3863a7fb9f08d65376822812fb5e8c2a  lead_noise.E
51831cb4d409709b9a9fa9e6c51033ec0fd19cd839cfc8140944d5c4e37c475b  lead_noise.FM
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.LF
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead_noise.N
697ed62efeec7c272e1ff66ae48b34706811d5d519bdbc36bc7b63e61a803905  lead_noise.WAV
354a1d6dd2372b6249e4cc6cf856b3fb801af970cf4dfc8bdd8378c416c68df8  lead_noise.Z1F
bd079456d703e8dc2d8a59856bca153197db98a764316d1337b250d64c223c1e  lead_noise.Z1R
de9a5ab75ed57af310d987f9a63c7e3ca192680709836c5f2d8d56b716271b88  lead_noise.Z2F
40def5e656b10582b3a4ecbeff9375eb39405456234f3264e49ecbaaf863244d  lead_noise.Z2R
df1b2c9ac4e0efcd0e6aceab750eab8fc06ccd3120b8a63d47a97e00afc2702c  lead_noise.Z3F
c4d7166cfdbbea7a835700fcb5c3da0183389c3613f5780c0d225c249870c8bc  lead_noise.Z3R
bfa3bcdf7454c66beaaba53a008f25f65691e5aa26b91b8b95880770be1b5c0b  lead_noise.Z4F
a5e9999594242af0c188fa25d7b4f4c8eeabc096f1fc689eb545f04ba6a9020f  lead_noise.Z4R
e420c8ad0dd2a77028079d7963cabec94c137b04dfdbc87229ccf99629feff3c  lead_noise.Z5F
46765a964377c4b1690c23ab611f8bfcfaaa0148f6ea0da974e94d22334b1503  lead_noise.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead_noise.ZM
4e1437da0bc36a9c6c0a18177e14f6a872b72c6f871043bf3f22942c63b28de4  lead_room.wav
d75a848b3f152491a7f20299d5a77226ce0583ea799bf94ed5170a783f6c1731  lead_sung.wav
b6bed11084b0cca8d7f8c1f718c2dc79af7f0e99afd53f139379a0584a305799  mix.wav
d4423a73179a3dc41537e332e5bcfb36fcf8cd837126acb633e9b0deacce20ec  ostinato.WAV
ee35af76254194190cce1ed999cbe2f198994a1af3480310dd57c762d0083023  ostinato_early.txt
69b00e78fb17046ce2b4978b3d974cab216205c01e43d0535e28d276ad7b124e  ostinato_room.wav
51ac027deedf7ace2cc7ed98511ae7221ab2e5375f093c5b5d6967f51f8d18a6  ostinato_x4.wav
a5453cff9e58706bddde87a0738c465a5f98e92d78cdaaffc13ddd03c1d9e6cf  tail.txt'
(cd "$out" && sha256sum --quiet -c <<<"$expected_hashes") >"$out/hashes.log" 2>&1 ||
  problem "files differ from the ones the example always wrote: $(grep -v '^sha256sum' "$out/hashes.log" | tr '\n' ' ')"

((problems == 0))
