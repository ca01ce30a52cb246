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
5e799ab59f195c6ee071b84f7d1ac674938cf0d7cbc92bfd6d32fb3f65c818d7  cues.txt
774b920c63cd976878396f9652eb614cfcd4b0948d6c1d120fca521e500a4752  cues_beattrack.txt
b8b1fb59fc0cc2684ef9bba9480d5785e04c4a17c0947fa8411fd65c830b5162  cues_samples.txt
ae82ce6bce8af3ad6263ce644e6bbbe7aa50b5a289b8c71ec923c2f7a517d872  duet.wav
9023888454ead6d3123116c00c2eb4769f61c34e388a8ae2f5ecbf3cf1fdbd45  lead.A
e7581f717739064facf499ce20733e7a8e077985086977926164cc05856421a2  lead.AM
f4f1d739ee4f9b6eb8a193ad8307704bd1d9f7ba56fb340fdadc6ac8461891d5  lead.E
ea697128971dff1b5329af93546ba41233937a0389aa3603c12c82d6da38e4c9  lead.FM
61ed88fb0a6db2afac5053cf4544a297a22b4c7f4395ef17714f7ee1c7cd6a39  lead.LF
2405e50742853ee6be173b6f65411f6726a5fe9671d71d8f0eecd06bb8477d20  lead.N
e30e045713a71233ebf53e1e587ebafee5f54af4858b251ee0e8769663fbe570  lead.WAV
3fd45a8d19dc148e7b95e757442b450247edf8288e82c3ca276bf1a326e00c35  lead.Z1F
a0e7b59be8177b075987ea78f2fa86f352e8e6a0703af26d6eee70608d12dc5c  lead.Z1R
1bf463f8b18c4f4e1fdbbc19b02c1d3418edb39b8ed89757cc0ce1ef0722dbde  lead.Z2F
cabc9294e9a2ab09deafe8e52b971c4ed0e4b07f855ea3619f8afc2820ddbbe2  lead.Z2R
af40fb91c67dbbf5a78eb51560327b7934286962c984f57f107d25d3290c4b00  lead.Z3F
b9f5c5efa85b65fa0aae60d9e46d36b6a80b917ae93d94fa7da3347b76dd71b4  lead.Z3R
4435159264a842f505ad117335b81c848f205f376d0b38536a8d8bb2b8f96b32  lead.Z4F
2e305465de70a216c8b7e7091f9088b33ec420adb18fbb5ab491cbd1eaecd775  lead.Z4R
45d304b15eb8a261d1a300befe5e4c058b9ceed769a4ef973f93987bc9d3e9ae  lead.Z5F
a88eb2a5ac83e0107b8241ea66c9590c190d2372c3c66189a33d56c87dcb1f92  lead.Z5R
3bb217f7264f6a67511f1b452f580a35b0aa06d5b800267372f8878831f6abb0  lead.ZM
d3b979186e1946ae42a8ee291ecd4e5da7d15c14535790cb32cff433a9e2753e  lead_early.txt
6403e5e7c0634b7b2e4ccd8a64ca000d8a730f4d6638ec5bb0bdc93af38743da  lead_room.wav
e341ab6cca6f0b8e26f299b6dce54ff3194c6f80c78bed94d3bcb1e956846476  mix.wav
41e58b464700c812aaece6e74353891ee2222081a7a565e6d21ea2a32bd54303  ostinato.WAV
7aae8cdffa4342befe8713acdeabcbce13a8b7275c229513168822faf0e948dc  ostinato_early.txt
aa6a6e03e050761ef7f7295b217e09546b5134d4acfd865058697e49641873b0  ostinato_room.wav
5ffc65fa170010c5bea3a73ad2770a8342a9ed20815d873cf23fe00d6aa2624e  ostinato_x4.wav
a5453cff9e58706bddde87a0738c465a5f98e92d78cdaaffc13ddd03c1d9e6cf  tail.txt'
(cd "$out" && sha256sum --quiet -c <<<"$expected_hashes") >"$out/hashes.log" 2>&1 ||
  problem "files differ from the ones the example always wrote: $(grep -v '^sha256sum' "$out/hashes.log" | tr '\n' ' ')"

((problems == 0))
