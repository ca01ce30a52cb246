#!/usr/bin/env bash
# Checks one manual page as a reader meets it: `man -l man/<page>` from the
# source folder renders it without a warning (groff where man is absent;
# status 77, a skip, where neither is installed); its .TH line carries a
# date and the suite's version (project(VERSION) of CMakeLists.txt); and its
# sections stand in the order of man-pages(7).
#
# Usage: tests/docs/check_man_page.sh <source dir> <page file name>
set -euo pipefail
src=${1:?usage: check_man_page.sh <source dir> <page>}
page=man/${2:?missing page}
cd "$src"

problems=0
problem() {
  echo "$page: $*"
  problems=$((problems + 1))
}

if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || problem "man -l fails"
elif command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || problem "groff fails"
else
  echo "$page: neither man nor groff is installed; not rendered"
  exit 77
fi
[[ -z $warnings ]] || problem "renders with warnings:"$'\n'"$warnings"

version=$(sed -n 's/^project(voicesuite VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
th=$(head -n1 "$page")
if ! [[ $th =~ ^\.TH\ [A-Z_]+\ [1-9]\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ \"voicesuite\ ([^\"]*)\"\ \" ]]; then
  problem "its first line is not '.TH <NAME> <section> <yyyy-mm-dd> \"voicesuite <version>\" \"<manual>\"': $th"
elif [[ ${BASH_REMATCH[1]} != "$version" ]]; then
  problem "its .TH line names version ${BASH_REMATCH[1]}, not $version"
fi

# The sections man-pages(7) names, in its order; ARGUMENTS, a section of
# this suite's pages, goes with OPTIONS. Other sections may stand anywhere.
order=(NAME SYNOPSIS CONFIGURATION DESCRIPTION OPTIONS ARGUMENTS "EXIT STATUS" "RETURN VALUE"
  ERRORS ENVIRONMENT FILES ATTRIBUTES VERSIONS STANDARDS HISTORY NOTES CAVEATS BUGS EXAMPLES
  AUTHORS "REPORTING BUGS" COPYRIGHT "SEE ALSO")
rank() {
  local i
  for i in "${!order[@]}"; do
    [[ ${order[$i]} == "$1" ]] && { echo "$i"; return; }
  done
}
last=-1 last_name=
while IFS= read -r section; do
  section=${section#.SH }
  section=${section//\"/}
  [[ $section == EXAMPLE ]] && problem "names its section EXAMPLE, not EXAMPLES"
  r=$(rank "$section")
  [[ -n $r ]] || continue
  ((r > last)) || problem "has $section after $last_name"
  last=$r last_name=$section
done < <(grep '^\.SH ' "$page")
[[ $(grep -m1 '^\.SH ' "$page") == ".SH NAME" ]] || problem "does not begin with NAME"

((problems == 0))
