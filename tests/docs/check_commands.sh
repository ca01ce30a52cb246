#!/usr/bin/env bash
# Runs every command that README.md, examples/README.md and the EXAMPLES of
# every manual page show, against the programs of one build, and fails if
# any of them fails.
#
# Each document runs in a fresh folder laid out like the repository's root
# (examples/, man/, and the build folder as build/), with HOME inside it and
# the build's programs first on PATH. A manual page's examples may also take
# as given the files the shipped example renders, under the names the pages
# use: lead.WAV and voice.WAV (the sung lead), figure.WAV and figure.wav (the
# breathy figure), tempo.txt and cues.txt (the shipped ones), and the tap
# lists lead_early.txt, figure_early.txt and tail.txt.
#
# Usage: tests/docs/check_commands.sh <source dir> <bin dir> <build dir>
set -uo pipefail

src=$(cd "${1:?usage: check_commands.sh <source dir> <bin dir> <build dir>}" && pwd)
bin=$(cd "${2:?missing bin dir}" && pwd)
build=$(cd "${3:?missing build dir}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fresh_root() { # fresh_root <folder>
  mkdir -p "$1/home"
  cp -R "$src/examples" "$src/man" "$1/"
  ln -s "$build" "$1/build"
}

given=$tmp/given
if ! SUITE_BIN=$bin "$src/examples/render.sh" "$given" >"$tmp/render.log" 2>&1; then
  cat "$tmp/render.log"
  echo "check_commands.sh: the shipped example does not render, so the pages' inputs are missing"
  exit 1
fi

with_given() { # with_given <folder>
  cp "$given/lead.WAV" "$1/lead.WAV"
  cp "$given/lead.WAV" "$1/voice.WAV"
  cp "$given/ostinato.WAV" "$1/figure.WAV"
  cp "$given/ostinato.WAV" "$1/figure.wav"
  cp "$src/examples/tempo.txt" "$src/examples/cues.txt" "$1/"
  cp "$given/lead_early.txt" "$given/tail.txt" "$1/"
  cp "$given/ostinato_early.txt" "$1/figure_early.txt"
}

preamble='failed=0
shown() { printf "+ %s\n" "$1"; }
usage() { :; }
not_run() { printf "not run: %s (%s)\n" "$1" "$2"; }
check() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    printf "FAILED with status %d: %s\n" "$status" "$1"
    failed=1
  fi
}'

failed=()
run_document() { # run_document <path in the source> <markdown|man>
  local doc=$1 name root script status=0
  name=${doc//\//_}
  root=$tmp/$name
  fresh_root "$root"
  [[ $2 == man ]] && with_given "$root"
  script=$tmp/$name.sh
  {
    printf '%s\nBIN=%q\n' "$preamble" "$bin"
    awk -v man="$([[ $2 == man ]] && echo 1)" -f "$here/extract_commands.awk" "$src/$doc"
    echo 'exit "$failed"'
  } >"$script"
  echo "== $doc"
  (cd "$root" && HOME=$root/home PATH=$bin:$PATH timeout 120 env -u MANPATH bash "$script" </dev/null) \
    >"$tmp/$name.log" 2>&1 || status=$?
  cat "$tmp/$name.log"
  ((status == 0)) || failed+=("$doc")
}

run_document README.md markdown
run_document examples/README.md markdown
for page in "$src"/man/*.[1-9]; do
  run_document "man/$(basename "$page")" man
done

absent=$(cat "$tmp"/*.log | grep -c -e '^not run: .*(.* is not built in this tree)$' -e '^not run: .*(.* is not installed)$')
((absent == 0)) || echo "check_commands.sh: $absent commands not run for want of a program (listed above)"
if ((${#failed[@]} > 0)); then
  echo "check_commands.sh: commands failed in: ${failed[*]}"
  exit 1
fi
