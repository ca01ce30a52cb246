#!/usr/bin/env bash
# Scores without a lyrics line render byte for byte as they did before the
# lyrics came: sing in its three builds and trackmake's 17 tracks (in load
# order), held to the hashes of the build before lyrics, for scores of
# vowels, beats, tracks of their own and the air build's breath.
# Usage: lyric_free_bytes.sh <bindir>
set -euo pipefail

bin=${1:?usage: lyric_free_bytes.sh <bindir>}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
exts=(N A FM AM ZM E LF Z1R Z1F Z2R Z2F Z3R Z3F Z4R Z4F Z5R Z5F)

failed=0
while read -r score how expected; do
  case $how in
    tracks)
      "$bin/trackmake" "$here/fixtures/$score" "$out/p" >/dev/null
      got=$(cd "$out" && cat "${exts[@]/#/p.}" | sha256sum | cut -d' ' -f1)
      ;;
    plain) "$bin/sing" "$here/fixtures/$score" "$out/s.wav" >/dev/null && got=$(sha256sum <"$out/s.wav" | cut -d' ' -f1) ;;
    *) "$bin/sing" "$how" "$here/fixtures/$score" "$out/s.wav" >/dev/null && got=$(sha256sum <"$out/s.wav" | cut -d' ' -f1) ;;
  esac
  if [[ $got != "$expected" ]]; then
    echo "lyric_free_bytes.sh: $score ($how) gives $got, not $expected"
    failed=1
  fi
done <<'HASHES'
ostinato.score plain 497f49d4e2f16a32ea2c5a5de220dc603b29b989db2a3eb02510b65df967a271
ostinato.score --fine 29a588b337a27a26394d60cdae044314c4d17de7832df799a786a5485e68314c
ostinato.score --air 6d7d1dc23e04d62834bbeb03d7eb33fb6476cec21971d747281d6d303d08c97a
ostinato.score tracks cc0586cc3f74fc26e73329c86ee08e98cca739a02e8351d6547842a572552ff0
tracks.score plain c1731564f75e021b1199c5b23f7c862dc7169b7768f7ad8e7d965ad4d8b6c59c
tracks.score --fine e721f368a9ba723e01a10a908f249c0379ff7532ca018c9f11180bf31bd01cbf
tracks.score --air 7a569f11f96c9734e8a8ecbe6f50b02d3327e8d120ee2af49ca880b49974b1b7
tracks.score tracks ebb43ab208fc81a062790b707434a04699528f24cbc31c221e60f98eefdd98fe
vowels_beats.score plain 58bd7d2adfc6c0b5d871f5bd19e2fead475649119682a151a3b9907e14c57fff
vowels_beats.score --fine e55aac852725f8c82e5dee5f858b39c59afe9d3fea370946c7e09acb42f4d946
vowels_beats.score --air 1f55309392bc3d06654d516e05a1edd38a635e93241b761aa927f2fe5e812d32
vowels_beats.score tracks d04f5ced48cef0cdf576959cd740c1070be32c8668a4c80492d091bd3d95f314
vowels_phrase.score plain df06e216c41f46e0c746a7b3db7a7ce3b17a22cf70a514745c97e1cd321fad73
vowels_phrase.score --fine b60538ad15f2cc00c9fc15f54f14e27ddcfe9ef8e2d681604120afc3efea6ef9
vowels_phrase.score --air ee833822d90e36e81b4202a6c13822f75c96187cf7c6fb92fb72837755344515
vowels_phrase.score tracks 56d60663dce8f8083a0a27ee158461cf03749f4e16d100c06c32eb072da80e98
HASHES
exit $failed
