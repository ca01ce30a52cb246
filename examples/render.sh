#!/usr/bin/env bash
# Renders the shipped phrase: score -> control tracks -> WAV, all into out/.
# Run from the repository root after the build.
set -euo pipefail

bin=build/bin
score=examples/phrase.score
out=out
project=$out/phrase

need_program() {
  if [[ ! -x $bin/$1 ]]; then
    echo "$bin/$1 is not built: run 'cmake -S . -B build && cmake --build build -j8' first"
    exit 1
  fi
}

make_tracks() {
  mkdir -p "$out"
  "$bin/trackmake" "$score" "$project"
}

render_voice() {
  "$bin/larynth" "$project"
}

if [[ ! -f $score ]]; then
  echo "$score not found: run this script from the repository root"
  exit 1
fi
need_program trackmake
need_program larynth
make_tracks
render_voice
echo "Wrote the tracks $project.N ... $project.Z5F and the voice $project.WAV"
