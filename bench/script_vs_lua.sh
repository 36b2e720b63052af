#!/usr/bin/env bash
# Whole-process timing of the script interpreter beside the Lua 5.4 interpreter (the lua5.4
# package) on the same programs (bench/script_vs_lua/NAME.zs and NAME.lua, each program with
# its loops written as `for` and as `while`): each side's process, start to end, in user+system
# CPU time (in milliseconds, as the shell's `time` reports a child's), the two sides alternating
# run by run; prints the medians and their ratio, and fails when the two sides print different
# results.
#   usage: bench/script_vs_lua.sh [ZRDEV [RUNS]]   (default build/release/zrdev, 7 runs)
#   pin it: taskset -c 5 bench/script_vs_lua.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrdev=${1:-build/release/zrdev}
runs=${2:-7}
lua=$(command -v lua5.4 || true)
[ -n "$lua" ] || { echo "script_vs_lua: lua5.4 is not installed (apt-get install lua5.4)" >&2; exit 2; }
[ -x "$zrdev" ] || { echo "script_vs_lua: $zrdev not found (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
TIMEFORMAT='%3U %3S'

tf=$(mktemp) of=$(mktemp)
trap 'rm -f "$tf" "$of"' EXIT
printf '%-16s %10s %10s %10s %s\n' program script_s lua_s script/lua result
status=0
for zs in "$here"/script_vs_lua/*.zs; do
  name=$(basename "$zs" .zs)
  lf="$here/script_vs_lua/$name.lua"
  s_times=() l_times=() s_out="" l_out=""
  for ((r = 0; r < runs; r++)); do
    for side in 0 1; do
      if (( (side + r) % 2 == 0 )); then
        { time "$zrdev" script run "$zs" >"$of" 2>/dev/null; } 2>"$tf"
        t=$(tail -n 1 "$tf")
        s_out=$(grep -v '^$' "$of" | tail -n 1)
        s_times+=("$(echo "$t" | awk '{print $1+$2}')")
      else
        { time "$lua" "$lf" >"$of" 2>/dev/null; } 2>"$tf"
        t=$(tail -n 1 "$tf")
        l_out=$(tail -n 1 "$of")
        l_times+=("$(echo "$t" | awk '{print $1+$2}')")
      fi
    done
  done
  s=$(printf '%s\n' "${s_times[@]}" | median)
  l=$(printf '%s\n' "${l_times[@]}" | median)
  ratio=$(awk -v s="$s" -v l="$l" 'BEGIN { if (l > 0) printf "%.2f", s / l; else print "-" }')
  if [ "$s_out" != "$l_out" ]; then
    echo "script_vs_lua: $name: the script printed '$s_out', Lua '$l_out'" >&2
    status=1
  fi
  printf '%-16s %10s %10s %10s %s\n' "$name" "$s" "$l" "$ratio" "$s_out"
done
exit $status
