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
ostinato.score plain 8a9227abfffdd7739e64600a6eea46dba122bf6ba1bfe0851bfd26a711e96133
ostinato.score --fine 29a588b337a27a26394d60cdae044314c4d17de7832df799a786a5485e68314c
ostinato.score --air 835d7bba73006f819a767a895933aa380314e1c12ce283291a19331eae0c6837
ostinato.score tracks 176b317ae2d500407e13d3679d02910080f63750022b5652888e2a9bebd5082a
tracks.score plain bad640c0af85afa0e120887c0715ece933ca6bb0f0ad3a54f6c0171c129a445c
tracks.score --fine 82cb27b6354427b525a0d3523a42739ac4b9c35dd22fa5b9dce58a5f6ba6a38d
tracks.score --air 917d7a3f9ab8dd4d8da42f8c9731ccb2f90fbb1c772c8a41d06431ab1d78223d
tracks.score tracks de4a5b5a6b75ca321daf3d4b3d0120a692211d4341078eca9216d62389567996
vowels_beats.score plain 4500edfa43851c27c26856ad2e8ba441b0831f70532437165d8b887ddcd7ec51
vowels_beats.score --fine 25afc148aaab94cf5f1fe7b334a1fad75e33121b71cb6ef64211df5b835b61e5
vowels_beats.score --air 05aff696f75824de96e27b55a93c0058e188d02dee0b20a0ad38278dd9a1f62d
vowels_beats.score tracks 6d2bb37313cd2ab32667918ab852a9b31e02f224269e6ef6ed15f51cb28df81b
vowels_phrase.score plain 632c66f7bb6f5491889c54f0d21085160e7a0867c136e2b005d8926c0653b8a5
vowels_phrase.score --fine c6c5467657e69dbb045edf3c6f24a1d366fb1f9b2259a9c1ea291a5b6d9b8d0e
vowels_phrase.score --air 6bb96e9e0550130703b2240e21b7c0dcb63e404d3bc9cd02e6635fbc9290abb9
vowels_phrase.score tracks 7b301bc44435d4cae66b0548d716f108e36c981e17a5582bf2245c2952742f2e
HASHES
exit $failed
