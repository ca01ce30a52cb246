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
ostinato.score plain 65817225bf5ad84a78e68f3da36f2fe1b2f7aee9b7c1e1d51e2d7adffba26691
ostinato.score --fine 8a087f85b1a2979b2b72a712e03738e1ac01371d74ed31e59809ed7b7c57059d
ostinato.score --air 41e58b464700c812aaece6e74353891ee2222081a7a565e6d21ea2a32bd54303
ostinato.score tracks eb91805ef83573f4a46676e9e936d664ec1d93c623c2d1c3a20bcf921192804e
tracks.score plain feb3b5c17b3d60ecca7f1bc8c815bc5c0e42ad1fcbe157d865e2a684d71149db
tracks.score --fine 59472475d52e5f55cca0eccb0a0e9e72d1cd2d0ffa66fdfb18e6fe14049c9d4f
tracks.score --air 3cda89656fcbc1fbd5ced4849ac9cd5828a8b9e5733f428573ea0c9c7f0d2dfa
tracks.score tracks c8a6fc430e0a1f68c879c129937cb40449ac2a89c4b850656ebee1d5c640c4df
vowels_beats.score plain a481139f87f5f09c1e52eae17ad6738290c35fb5eef29efaa24a0fcac9858891
vowels_beats.score --fine 6646385f928f061deb547e3f1b751345a972b4cfdc6bc73dba97ab0759f83570
vowels_beats.score --air 0c4e53fcaf21af8bc7bc2adf67a2863225a0c2ac55b81eb4a8cfcd31478d2006
vowels_beats.score tracks 3b2e99c5afd7173d00a54203231e2d92b03175f47dd0445162e0f5e94ad042df
vowels_phrase.score plain e30e045713a71233ebf53e1e587ebafee5f54af4858b251ee0e8769663fbe570
vowels_phrase.score --fine 33607da7ab25dabcf4fdcebdd20e61986e2c64fc8c2621440d72ef087ed07759
vowels_phrase.score --air 6d2aaac53e239343c88523f4e6dca595259b336604a041c5c8b23bf66622d0a0
vowels_phrase.score tracks 451aaf767769bacd047f6bd758ec4f20dc5e9b0a43812fa8eaa51b5c0ded9524
HASHES
exit $failed
