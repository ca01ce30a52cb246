#!/usr/bin/env bash
# Renders the shipped example, every file into one folder (default: out/):
#   - the lead, "Far off, who heard the sea?" sung by name: words, notes
#     and times in beats (phrase.score, trackmake, larynth for the voice,
#     larynth_air for the noise of its consonants, wavmix to sum them);
#   - the second voice, a breathy figure (ostinato.score, sing --air);
#   - the cue sheet in beats turned into exact seconds and sample numbers
#     (tempo.txt, cues.txt, cuetime), and for comparison into the times of
#     a beat track (tempomap, stampconv);
#   - the figure repeated by stackmix at its cues, the offset and the
#     leading silence read from cuetime's sample numbers;
#   - the duet: the lead on the left, the figure on the right (chanweave);
#   - each voice in the room, from its own place, at a gain of its own that
#     keeps the lead above the figure (echomap, tailmap, tapverb -g);
#   - the final mix: both voices in the room together, brought to an
#     integrated loudness of -16 LUFS (wavmix --loudness), and where sox is
#     installed its spectrogram.
# chanweave and stackmix take mono sounds and tapverb writes stereo, so the
# dry duet is joined before the room, and the final mix sums the two stereo
# room renders.
#
# Usage: examples/render.sh [outdir]
# The programs are taken from build/bin, or from $SUITE_BIN.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
examples=$root/examples
bin=${SUITE_BIN:-$root/build/bin}
out=${1:-out}
rate=44100

programs=(trackmake larynth larynth_air sing cuetime tempomap stampconv stackmix chanweave echomap tailmap tapverb wavmix)

fail() {
  echo "render.sh: $*"
  exit 1
}

check_programs() {
  local p
  for p in "${programs[@]}"; do
    [[ -x $bin/$p ]] || fail "$bin/$p is not built: run tools/example.sh, or 'cmake --preset default && cmake --build --preset default' first"
  done
}

# run <program> <args...>: runs a program quietly and keeps its output in
# $output; on failure shows that output and stops with the program's status.
run() {
  local program=$1 status=0
  shift
  output=$("$bin/$program" "$@") || status=$?
  if ((status != 0)); then
    printf '%s\n' "$output"
    echo "render.sh: $program failed with status $status"
    exit "$status"
  fi
}

# wrote <file> <what it is>: the one line printed per file written.
wrote() {
  printf '%-26s %s\n' "$1" "$2"
}

# peak <wav>: the largest sample magnitude of a 16-bit WAV in dBFS.
peak() {
  od -An -v -td2 -j44 -w2 "$1" | awk '
    { v = $1 < 0 ? -$1 : $1; if (v > m) m = v }
    END { if (m == 0) print "silent"; else printf "peak %.1f dBFS\n", 20 * log(m / 32767) / log(10) }'
}

# The lead's words: the voice by larynth, the noise of its consonants by
# larynth_air, summed at 0 dB (as sing sums them).
render_lead() {
  run trackmake "$examples/phrase.score" "$out/lead" "$rate"
  wrote "$out/lead.N ... .Z5F" "the 17 control tracks of phrase.score's voice"
  wrote "$out/lead_noise.N ... .Z5F" "the 17 control tracks of its consonants' noise"
  run larynth "$out/lead" 0 "$rate"
  wrote "$out/lead.WAV" "the lead's voice, sung by larynth, dry, mono ($(peak "$out/lead.WAV"))"
  run larynth_air "$out/lead_noise" 0 "$rate"
  wrote "$out/lead_noise.WAV" "the noise of its consonants, by larynth_air, dry, mono ($(peak "$out/lead_noise.WAV"))"
  run wavmix -g 0 -o "$out/lead_sung.wav" "$out/lead.WAV" "$out/lead_noise.WAV"
  wrote "$out/lead_sung.wav" "the lead, its words whole, dry, mono ($(peak "$out/lead_sung.wav"))"
}

render_figure() {
  run sing --air "$examples/ostinato.score" "$out/ostinato.WAV" "$rate"
  wrote "$out/ostinato.WAV" "the breathy figure, sung once by sing --air, dry, mono ($(peak "$out/ostinato.WAV"))"
}

# cuetime gives the cue sheet's exact times, in seconds to read and in
# samples to place the figure; stampconv gives the times of a tempomap beat
# track, which drift a little, as the two sheets side by side show.
convert_cues() {
  run cuetime "$examples/tempo.txt" "$examples/cues.txt" "$out/cues.txt"
  wrote "$out/cues.txt" "cue sheet in seconds, exact (cuetime)"
  run cuetime -r "$rate" "$examples/tempo.txt" "$examples/cues.txt" "$out/cues_samples.txt"
  wrote "$out/cues_samples.txt" "cue sheet in samples at $rate Hz, exact (cuetime -r $rate)"
  run tempomap "$examples/tempo.txt" "$out/beats.f32" "$rate"
  wrote "$out/beats.f32" "beat track of tempo.txt (${output##*$'\n'})"
  run stampconv "$examples/cues.txt" 0 12 "$out/cues_beattrack.txt" "$out/beats.f32" "$rate"
  wrote "$out/cues_beattrack.txt" "cue sheet in seconds from the beat track (stampconv, ${output##*$'\n'})"
}

# The figure starts at its first cue and repeats at the spacing of its first
# two cues, as many times as the cue sheet names it; stackmix repeats at one
# offset, so the cues must be evenly spaced.
repeat_figure() {
  local sheet=$out/cues_samples.txt placement
  placement=$(awk '
    $2 == "ostinato" { t[++n] = $1 }
    END {
      if (n == 0) exit 1
      step = n > 1 ? t[2] - t[1] : 0
      for (k = 3; k <= n; k++) if (t[k] - t[k - 1] != step) exit 2
      print step, t[1], n
    }' "$sheet") || case $? in
    1) fail "$sheet has no ostinato cue" ;;
    *) fail "the ostinato cues of $sheet are not evenly spaced, and stackmix repeats at one offset" ;;
  esac
  read -r offset silence count <<<"$placement"
  run stackmix "$out/ostinato.WAV" "$out/ostinato_x$count.wav" "$offset" "$silence" "$count"
  figure=$out/ostinato_x$count.wav
  wrote "$figure" "the figure $count times, every $offset samples after $silence samples of silence ($(peak "$figure"))"
}

join_duet() {
  run chanweave "$out/lead_sung.wav" "$figure" 0 0 "$out/duet.wav"
  wrote "$out/duet.wav" "the duet: lead left, figure right, stereo ($(peak "$out/duet.wav"))"
}

# The lead stands 3 m away, half left; the figure 4 m away, half right and
# with its direct sound 3 dB down, further back in the room. Both stand far
# enough from the side walls that each direct sound comes first and stands
# 6 dB above its reflections (a source beside a wall has a reflection ahead
# of it in echomap's room, which tapverb warns of).
make_room() {
  run echomap "$out/lead_early.txt" 3 0.5 0
  wrote "$out/lead_early.txt" "tap list: direct sound and first reflections of the lead"
  run echomap "$out/ostinato_early.txt" 4 -0.5 -3
  wrote "$out/ostinato_early.txt" "tap list: direct sound and first reflections of the figure"
  run tailmap "$out/tail.txt"
  wrote "$out/tail.txt" "tap list: the diffuse tail of the room"
}

# The lead is sung 6 dB above the figure, and the room keeps the breathy
# figure further down; these gains set the lead 3 LU above the
# figure in the room (integrated loudness, BS.1770), a backing part that
# still carries.
lead_gain=0
figure_gain=8

place_in_room() { # place_in_room <mono wav> <name> <gain dB>
  run tapverb -g "$3" "$1" "$out/$2_room.wav" "$out/$2_early.txt" "$out/tail.txt"
  wrote "$out/$2_room.wav" "$2 in the room at $3 dB, stereo (${output}, $(peak "$out/$2_room.wav"))"
}

# format <wav>: its channel count and sample rate, as "<channels> <rate>".
format() {
  od -An -v -tu2 -j22 -N2 "$1" | tr -d ' \n'
  printf ' '
  od -An -v -tu4 -j24 -N4 "$1" | tr -d ' '
}

# Both room renders are stereo at the example's rate, so their sum is too;
# it ends at an integrated loudness of -16 LUFS, its true peak at most -1 dBTP.
mix_final() {
  local f
  for f in "$out/lead_room.wav" "$out/ostinato_room.wav"; do
    [[ $(format "$f") == "2 $rate" ]] || fail "$f is not stereo at $rate Hz: $(format "$f")"
  done
  run wavmix --loudness -16 -o "$out/mix.wav" "$out/lead_room.wav" "$out/ostinato_room.wav"
  wrote "$out/mix.wav" "the final mix: both voices in the room, stereo (${output}, $(peak "$out/mix.wav"))"
}

draw_spectrogram() {
  if ! command -v sox >/dev/null; then
    echo "No spectrogram of the final mix: sox is not installed (apt-get install sox)"
    return
  fi
  sox "$out/mix.wav" -n spectrogram -t "mix.wav: both voices in the room" -o "$out/mix.png"
  wrote "$out/mix.png" "spectrogram of the final mix"
}

[[ -f $examples/phrase.score ]] || fail "$examples/phrase.score not found"
check_programs
mkdir -p "$out" || fail "cannot make the folder $out"
render_lead
render_figure
convert_cues
repeat_figure
join_duet
make_room
place_in_room "$out/lead_sung.wav" lead "$lead_gain"
place_in_room "$figure" ostinato "$figure_gain"
mix_final
draw_spectrogram
