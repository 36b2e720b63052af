#!/usr/bin/env bash
# A frame of the demo in zr's window beside its two yardsticks, in one run:
# - under SDL's dummy driver at 1024 x 768, the median frame (input, game, drawing, presenting)
#   beside zr_bench's full redraw of a 1024 x 768 view with 500 units (BM_GameViewFullRedraw/0);
# - under Xvfb at 1280 x 1024 x 16 (when xvfb-run is installed), the median frame beside a
#   memcpy of the frame, timed by zr itself (--frame-stats).
# usage: bench/frame_cost.sh BUILD_DIR [CPU] [TICKS]   e.g. bench/frame_cost.sh build/release 5
# The frames play on a simulated clock (--frame-ms 50), so every run draws the same pictures.
set -euo pipefail
build="$1"
cpu="${2:-5}"
ticks="${3:-400}"
src="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

zr_frames() {
    XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy \
        "$@" taskset -c "$cpu" "$build/zr" --game --frame-ms 50 --ticks "$ticks" --frame-stats "$src/content" |
        grep '^frames: '
}

dummy=$(SDL_VIDEODRIVER=dummy zr_frames env)
echo "dummy driver: $dummy"
frame_ms=$(sed -n 's/.*processor time a frame \([0-9.]*\) ms.*/\1/p' <<< "$dummy")
redraw_ms=$(taskset -c "$cpu" "$build/zr_bench" --benchmark_filter='GameViewFullRedraw/0$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null |
    awk -F, '/_median"?,/ { print $4 }')
echo "view's full redraw (zr_bench BM_GameViewFullRedraw/0, median of 5): $redraw_ms ms"
awk -v f="$frame_ms" -v r="$redraw_ms" 'BEGIN { if (r > 0) printf "dummy frame / full redraw: %.2f (goal at most 3)\n", f / r }'

if command -v xvfb-run > /dev/null; then
    x=$(zr_frames env SDL_VIDEODRIVER=x11 xvfb-run -a -s "-screen 0 1280x1024x16")
    echo "Xvfb 1280 x 1024 x 16: $x (goal at most 50x the copy)"
else
    echo "xvfb-run is not installed: the Xvfb row is skipped"
fi
