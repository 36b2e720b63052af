#!/usr/bin/env bash
# zrdev ui shell opens its window under SDL's dummy video driver, draws the nested panels with
# hover, capture and focus shown (--demo-input), and its back bitmap has the same checksum on
# every run. When xvfb-run is installed the same shell runs on a real X display (Xvfb) and the
# pixels read back from that window must match the dummy driver's; otherwise that half says it
# is skipped. Both use SDL's software renderer so that the read-back pixels are comparable.
set -euo pipefail
zrdev="$1"
xvfb_run="$2/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export SDL_RENDER_DRIVER=software

SDL_VIDEODRIVER=dummy "$zrdev" ui shell --frames 6 --demo-input --checksum --screenshot "$tmp/shot.bmp" > "$tmp/dummy.txt"
grep -q "^frame checksum: 66259398$" "$tmp/dummy.txt" || { echo "frame checksum:"; cat "$tmp/dummy.txt"; exit 1; } >&2
grep -q "^uploaded pixels: [1-9]" "$tmp/dummy.txt" || { echo "nothing uploaded" >&2; exit 1; }
size=$(stat -c %s "$tmp/shot.bmp")
[ "$size" = $((54 + 1024 * 768 * 2)) ] || { echo "screenshot size $size" >&2; exit 1; }
screen=$(grep "^screen checksum:" "$tmp/dummy.txt")

if command -v xvfb-run > /dev/null; then
    # The X and D-Bus client libraries keep allocations until exit; leak checks would only see them.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 \
        timeout 120 "$xvfb_run" -s "-screen 0 1280x1024x24" "$zrdev" ui shell --frames 6 --demo-input --checksum > "$tmp/x11.txt"
    grep -q "^frame checksum: 66259398$" "$tmp/x11.txt" || { echo "X frame checksum:"; cat "$tmp/x11.txt"; exit 1; } >&2
    x11screen=$(grep "^screen checksum:" "$tmp/x11.txt")
    [ "$x11screen" = "$screen" ] || { echo "screen under Xvfb: $x11screen, dummy: $screen" >&2; exit 1; }
else
    echo "xvfb-run is not installed: the Xvfb screenshot comparison is skipped"
fi

set +e
"$zrdev" ui 2> /dev/null
[ $? = 2 ] || { echo "usage exit code" >&2; exit 1; }
"$zrdev" ui shell --frames 0 2> /dev/null
[ $? = 2 ] || { echo "bad frame count exit code" >&2; exit 1; }
exit 0
