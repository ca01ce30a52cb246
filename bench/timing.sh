# Timing helpers the benchmark scripts source: the best wall time and the
# peak resident memory of the runs of one name. The sourcing script sets
# `work`, a scratch folder of its own.

declare -A best peak

# once <name> <command...>: one run; keeps the best wall time in seconds
# and the peak resident memory in KiB of the runs named <name>.
once() {
  local name="$1"
  shift
  local start end t m
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  end=$(date +%s%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  m=$(tail -n 1 "$work/rss")
  if [ -z "${best[$name]:-}" ] || awk -v a="$t" -v b="${best[$name]}" 'BEGIN { exit !(a < b) }'; then
    best[$name]=$t
  fi
  if [ "$m" -gt "${peak[$name]:-0}" ]; then peak[$name]=$m; fi
}

# show <name> [label]: prints the figures of the runs named <name>, under
# <label> if given.
show() { printf '  %-36s %8.3f s %9d KiB peak\n' "${2:-$1}" "${best[$1]}" "${peak[$1]}"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
