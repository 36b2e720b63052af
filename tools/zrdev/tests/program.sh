#!/usr/bin/env bash
# The program zr (built beside zrdev): --help prints its usage; an option it does not know and a
# data folder that does not exist are reported as such, each message ending with a line end; the
# debugger output reaches stderr only when ZR_DEBUG_OUTPUT is set and not "0", one message to a
# line; on the shipped content the class count is the number of classes listed.
set -euo pipefail
zr="$(dirname "$1")/zr"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "program.sh: $*" >&2; exit 1; }
cd "$tmp"
# The user's folders (logs, install record, the single-instance lock) stay in the scratch folder.
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" SDL_VIDEODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR"

out="$("$zr" --help)" || fail "--help failed"
[ "$(printf '%s\n' "$out" | head -n 1)" = "usage: zr [--ticks N] [--frame-ms N] [--screenshot-at TICK FILE.bmp] [--objects-at TICK]" ] || fail "--help gave: $out"
[ "$("$zr" -h | head -n 1)" = "usage: zr [--ticks N] [--frame-ms N] [--screenshot-at TICK FILE.bmp] [--objects-at TICK]" ] || fail "-h gave: $("$zr" -h)"

run() {  # run EXPECTED_RC ARGS...: stdout to out, stderr to err
  local want="$1"; shift
  set +e
  "$zr" "$@" > out 2> err
  local rc=$?
  set -e
  [ "$rc" -eq "$want" ] || fail "zr $* exited $rc, not $want (stderr: $(cat err))"
}
ends_with_line_end() { [ ! -s "$1" ] || [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]; }

run 2 --bogus
[ "$(head -n 1 err)" = "zr: unknown option --bogus" ] || fail "unknown option said: $(cat err)"
grep -q "^usage: zr \[--ticks N\] \[--frame-ms N\]" err || fail "no usage after an unknown option"
run 2 a b
for bad in 0 -3 x ""; do run 2 --ticks "$bad"; done
run 2 --ticks
run 1 "$tmp/no-such-folder"
[ "$(cat err)" = "zr: cannot open data folder $tmp/no-such-folder: no such folder (PATHNOTFOUND)" ] || fail "missing folder said: $(cat err)"
ends_with_line_end err || fail "the message has no line end"
! grep -q "^data:" out || fail "a missing folder was used as data"
: > plain-file
run 1 plain-file
[ "$(cat err)" = "zr: cannot open data folder plain-file: not a folder (PATHNOTFOUND)" ] || fail "a file as data said: $(cat err)"

# An empty data folder: the class folder is missing, said on stderr; the log reports it on the
# debugger output.
mkdir empty
for value in unset "" 0; do
  if [ "$value" = unset ]; then run 1 empty; else ZR_DEBUG_OUTPUT="$value" run 1 empty; fi
  [ "$(cat err)" = "zr: script classes: data/classes: no such folder (PATHNOTFOUND)" ] \
    || fail "ZR_DEBUG_OUTPUT=$value printed: $(cat err)"
done
! grep -q "data/classes" out || fail "empty folder said on stdout: $(cat out)"
ZR_DEBUG_OUTPUT=1 run 1 empty
grep -qx " Empty directory specified for CZRSCRegistry::Load" err || fail "ZR_DEBUG_OUTPUT=1 printed: $(od -c err | head)"
ends_with_line_end err || fail "the debugger output leaves its last line open"
! grep -q $'\r' err || fail "the debugger output has CR"

# The shipped content, named and found by default from the top of the clone; the settings' game
# plays its ticks and ends.
run 0 --game --ticks 3 "$repo/content"
grep -qx "game: tick 3, game time [0-9]* ms" out || fail "the game did not play: $(cat out)"
# The table of script classes only under the debug switch.
grep -q "^script classes: [0-9]* loaded$" out || fail "no count of classes: $(cat out)"
! grep -q "^aliases:" out || fail "the class table printed without ZR_DEBUG_OUTPUT: $(cat out)"
ZR_DEBUG_OUTPUT=1 run 0 --game --ticks 3 "$repo/content"
count="$(sed -n 's/^script classes: \([0-9]*\) loaded$/\1/p' out)"
listed="$(sed -n '/^script classes:/,/^[^ ]/p' out | grep -c '^  ' || true)"
[ -n "$count" ] && [ "$count" -eq "$listed" ] && [ "$count" -gt 0 ] || fail "count $count, listed $listed: $(cat out)"
grep -qx "  Labourer = Worker" out || fail "aliases not listed: $(cat out)"
grep -qx "languages: english" out || fail "no language: $(cat out)"
# --ticks after the data folder; two folders are refused, naming both.
run 0 "$repo/content" --game --ticks 2
grep -qx "game: tick 2, game time [0-9]* ms" out || fail "DATA --ticks N did not play: $(cat out)"
run 2 "$repo/content" --ticks 2 other
[ "$(head -n 1 err)" = "zr: one data folder at most ($repo/content and other)" ] || fail "two folders said: $(cat err)"
(cd "$repo" && "$zr" --game --ticks 1 > "$tmp/default.out") || fail "zr from the top of the clone failed"
grep -qx "data: content" default.out || fail "the default data folder: $(cat default.out)"
echo ok
