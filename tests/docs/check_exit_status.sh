#!/usr/bin/env bash
# Checks that a manual page's EXIT STATUS section lists exactly the statuses
# of its program's table, the `enum class Status` in the program's header:
# each value once, as a ".TP" / ".B <n>" entry, none missing, none extra.
# Every value of the table is written out (`kName = <n>`), so the values
# can be read from the header as they stand.
#
# Usage: tests/docs/check_exit_status.sh <source dir> <page file name> <header>
set -euo pipefail
src=${1:?usage: check_exit_status.sh <source dir> <page> <header>}
page=man/${2:?missing page}
header=${3:-}
cd "$src"

if [[ -z $header ]]; then
  echo "$page: no status table is known for this page (add its header in tests/docs/CMakeLists.txt)"
  exit 1
fi

problems=0
problem() {
  echo "$page: $*"
  problems=$((problems + 1))
}

# The table: the values of the header's one `enum class Status`.
table=$(awk '
  /^enum class Status/ { inside = 1; next }
  inside && /^};/ { exit }
  inside && /^[[:space:]]*k[A-Za-z0-9]+/ {
    if (match($0, /=[[:space:]]*[0-9]+/)) {
      value = substr($0, RSTART, RLENGTH); sub(/=[[:space:]]*/, "", value); print value
    } else {
      print "unvalued:" $1
    }
  }' "$header")
[[ -n $table ]] || problem "$header holds no enum class Status"
if grep -q '^unvalued:' <<<"$table"; then
  problem "$header has statuses without a written value: $(grep '^unvalued:' <<<"$table" | tr '\n' ' ')"
fi
table=$(grep -v '^unvalued:' <<<"$table" | sort -n -u | tr '\n' ' ')

# The page: the ".B <n>" line after each ".TP" of its EXIT STATUS section.
listed=$(awk '
  /^\.SH / { inside = ($0 == ".SH EXIT STATUS"); prev = ""; next }
  inside && prev == ".TP" && /^\.B [0-9]+$/ { print $2 }
  { prev = $0 }' "$page")
[[ -n $listed ]] || problem "its EXIT STATUS section lists no status"
twice=$(sort -n <<<"$listed" | uniq -d | tr '\n' ' ')
[[ -z $twice ]] || problem "lists status $twice more than once"
listed=$(sort -n -u <<<"$listed" | tr '\n' ' ')

[[ $listed == "$table" ]] || problem "lists the statuses $listed; $header has $table"
((problems == 0))
