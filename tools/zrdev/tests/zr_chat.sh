#!/usr/bin/env bash
# zr's chat line from the keyboard (tests/fixtures/input/chat_hello.txt): Enter opens it, "hello"
# is typed and Enter sends it as one chat message through the command pump (the command log has
# exactly one); at its tick the line "name: hello" shows on the console. A second run closes the
# chat line with Escape instead (chat_cancel.txt): nothing is sent, and its last picture differs
# from the first run's only in the few rows of that console line. Under SDL's dummy driver, and on
# a real X display (Xvfb) when xvfb-run is installed.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The first and last differing row of two BMP files of one size ("none" when they are alike).
rows() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
def load(f):
    d = open(f, 'rb').read()
    off, w, bpp = struct.unpack_from('<I', d, 10)[0], struct.unpack_from('<i', d, 18)[0], struct.unpack_from('<H', d, 28)[0]
    stride = (w * bpp // 8 + 3) & ~3
    return d[off:], stride
a, stride = load(sys.argv[1])
b, _ = load(sys.argv[2])
diff = [y for y in range(min(len(a), len(b)) // stride) if a[y * stride:(y + 1) * stride] != b[y * stride:(y + 1) * stride]]
print(f"{diff[0]} {diff[-1]}" if diff else "none")
PY
}

run() {
    local name="$1" script="$2"
    shift 2
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 40 --log-commands "$tmp/$name/commands.txt" \
            --input-script "$src/tests/fixtures/input/$script" "$src/content" > "$tmp/$name.txt" 2>&1) ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$tmp/$name.txt"; then echo "the script did not finish ($name)" >&2; exit 1; fi
    [ -s "$tmp/$name/chat_after.bmp" ] || { echo "no picture ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    grep -q "Can't load required" "$tmp/$name.txt" && { echo "the chat template is missing ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    return 0
}

check() {
    local kind="$1"
    shift
    run "$kind-hello" chat_hello.txt "$@"
    run "$kind-cancel" chat_cancel.txt "$@"
    local sent cancelled
    sent=$(grep -c '^CZRChatMessage player ' "$tmp/$kind-hello/commands.txt" || true)
    cancelled=$(grep -c . "$tmp/$kind-cancel/commands.txt" || true)
    [ "$sent" = 1 ] || { echo "expected one chat message ($kind), got $sent:"; cat "$tmp/$kind-hello/commands.txt"; exit 1; } >&2
    [ "$cancelled" = 0 ] || { echo "Escape sent something ($kind):"; cat "$tmp/$kind-cancel/commands.txt"; exit 1; } >&2
    local span first last
    span=$(rows "$tmp/$kind-hello/chat_after.bmp" "$tmp/$kind-cancel/chat_after.bmp")
    [ "$span" != none ] || { echo "no console line on the picture ($kind)" >&2; exit 1; }
    read -r first last <<< "$span"
    (( last - first < 40 )) || { echo "the pictures differ in rows $first..$last, more than a console line ($kind)" >&2; exit 1; }
    echo "$kind: one chat message; the pictures differ in rows $first..$last (bottom-up) only"
}

SDL_VIDEODRIVER=dummy check dummy env
if command -v xvfb-run > /dev/null; then
    check xvfb timeout 180 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "xvfb-run is not installed: the X display half is skipped"
fi
