#!/usr/bin/env bash
# zr --exec TICK STATEMENT runs a statement through the playing game's prompt once the tick has
# begun: a statement that does not compile is said on stderr and the game plays on to its end;
# a malformed --exec is a usage mistake (exit code 2). Under SDL's dummy video driver.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zr_exec.sh: $*" >&2; exit 1; }
cd "$tmp"
mkdir -p run
export XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

"$zr" --game --frame-ms 50 --ticks 6 --exec 3 'View(Point(1024, 990), true)' --exec 4 'nosuch(' \
    --exec 4 'DiplShareView(1, 17, true)' "$src/content" > out 2> err || fail "zr --exec failed: $(tail -5 err)"
grep -q '^zr: --exec at tick 4: nosuch(: ' err || fail "no compile failure said: $(cat err)"
[ "$(grep -c '^zr: --exec' err)" = 1 ] || fail "statements that compile were refused: $(cat err)"

set +e
"$zr" --game --exec 3 > out 2> err
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "--exec without a statement exited $rc"
grep -q -- "--exec needs a tick and a statement" err || fail "--exec without a statement said: $(cat err)"
echo ok
