#!/usr/bin/env bash
# The processor time of starting a game beside the program's own start: `zrdev game run --ticks 1`
# on the shipped demo against `zrdev --help` (loading the program and its shared libraries only).
# Runs the two in alternating pairs, each pinned to one core and timed by `perf stat -e task-clock`
# (user and system time of the command alone), and prints both medians and their ratio.
# usage: bench/startup_cost.sh BUILD_DIR [CPU] [PAIRS]   e.g. bench/startup_cost.sh build/release 6 15
set -euo pipefail
build="$1"
cpu="${2:-6}"
pairs="${3:-15}"
src="$(cd "$(dirname "$0")/.." && pwd)"
zrdev="$(cd "$build" && pwd)/zrdev"
[ -x "$zrdev" ] || { echo "startup_cost.sh: no $zrdev" >&2; exit 1; }
command -v perf > /dev/null || { echo "startup_cost.sh: perf is not installed" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy

# cpu_ms CMD...: the command's task clock in milliseconds (its output is dropped).
cpu_ms() {
    taskset -c "$cpu" perf stat -x, -e task-clock -o "$tmp/stat" -- "$@" > /dev/null 2> "$tmp/err" ||
        { echo "startup_cost.sh: $* failed: $(tail -3 "$tmp/err")" >&2; exit 1; }
    awk -F, '$3 == "task-clock" || $3 ~ /^task-clock/ { print $1 }' "$tmp/stat"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cd "$tmp"
cpu_ms "$zrdev" game run --data "$src/content" --ticks 1 > /dev/null  # warms the file cache
: > "$tmp/help" ; : > "$tmp/game"
for _ in $(seq "$pairs"); do
    cpu_ms "$zrdev" --help >> "$tmp/help"
    cpu_ms "$zrdev" game run --data "$src/content" --ticks 1 >> "$tmp/game"
done
help_ms=$(median < "$tmp/help")
game_ms=$(median < "$tmp/game")
echo "zrdev --help: median $help_ms ms of processor time ($pairs runs, core $cpu)"
echo "zrdev game run --ticks 1 (demo): median $game_ms ms"
awk -v g="$game_ms" -v h="$help_ms" 'BEGIN { printf "game start / --help: %.2f (goal at most 3)\n", g / h }'
