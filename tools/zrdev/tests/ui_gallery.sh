#!/usr/bin/env bash
# zrdev ui gallery shows the gallery template (one control of every type) under SDL's dummy video
# driver, drops its combo box down (--demo-input), and its back bitmap has the same checksum on
# every run. When xvfb-run is installed the same gallery runs on a real X display (Xvfb): its
# back bitmap and the pixels read back from the window must match the dummy driver's; otherwise
# that half says it is skipped. Both use SDL's software renderer so that the read-back pixels
# are comparable.
set -euo pipefail
zrdev="$1"
root="$2"
xvfb_run="$root/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export SDL_RENDER_DRIVER=software
expected="fcbc81c6"

SDL_VIDEODRIVER=dummy "$zrdev" ui gallery --root "$root" --frames 6 --demo-input --checksum --screenshot "$tmp/shot.bmp" \
    > "$tmp/dummy.txt"
grep -q "^frame checksum: $expected$" "$tmp/dummy.txt" || { echo "frame checksum:"; cat "$tmp/dummy.txt"; exit 1; } >&2
size=$(stat -c %s "$tmp/shot.bmp")
[ "$size" = $((54 + 640 * 400 * 2)) ] || { echo "screenshot size $size" >&2; exit 1; }
screen=$(grep "^screen checksum:" "$tmp/dummy.txt")

if command -v xvfb-run > /dev/null; then
    # The X and D-Bus client libraries keep allocations until exit; leak checks would only see them.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 \
        timeout 120 "$xvfb_run" -s "-screen 0 1280x1024x24" "$zrdev" ui gallery --root "$root" --frames 6 --demo-input \
        --checksum > "$tmp/x11.txt"
    grep -q "^frame checksum: $expected$" "$tmp/x11.txt" || { echo "X frame checksum:"; cat "$tmp/x11.txt"; exit 1; } >&2
    x11screen=$(grep "^screen checksum:" "$tmp/x11.txt")
    [ "$x11screen" = "$screen" ] || { echo "screen under Xvfb: $x11screen, dummy: $screen" >&2; exit 1; }
else
    echo "xvfb-run is not installed: the Xvfb screenshot comparison is skipped"
fi

# Without --root, from a folder outside the clone: the clone the tool was built in.
(cd "$tmp" && SDL_VIDEODRIVER=dummy "$zrdev" ui gallery --frames 6 --demo-input --checksum > "$tmp/outside.txt") \
    || { echo "the gallery failed outside the clone" >&2; exit 1; }
grep -q "^frame checksum: $expected$" "$tmp/outside.txt" || { echo "outside the clone:"; cat "$tmp/outside.txt"; exit 1; } >&2

set +e
SDL_VIDEODRIVER=dummy "$zrdev" ui gallery --root "$tmp/nowhere" --frames 2 > /dev/null 2>&1
[ $? = 1 ] || { echo "missing root exit code" >&2; exit 1; }
exit 0
