#!/usr/bin/env bash
# Runs every command that README.md, examples/README.md and the EXAMPLES of
# every manual page show, against the programs of one build, and fails if
# any of them fails.
#
# Each README runs in a fresh folder laid out like the repository's root
# (examples/, man/, and the build folder as build/); each manual page's
# EXAMPLES run in an empty folder, as a reader types them anywhere, making
# every file they read themselves. Both have HOME inside the folder and the
# build's programs first on PATH.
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
  if [[ $2 == man ]]; then
    mkdir -p "$root/home"
  else
    fresh_root "$root"
  fi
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

# The README installs from the build and uninstalls again; the install
# list of the build's own install stays as it was, and the README's goes
# beside its folder.
manifest=$build/install_manifest.txt
[[ -e $manifest ]] && cp -p "$manifest" "$tmp/install_manifest.kept"
run_document README.md markdown
[[ -e $manifest ]] && mv "$manifest" "$tmp/README.md.install_manifest.txt"
[[ -e $tmp/install_manifest.kept ]] && mv "$tmp/install_manifest.kept" "$manifest"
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
