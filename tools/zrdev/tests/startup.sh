#!/usr/bin/env bash
# zr's start-up end to end on the shipped content, with the user's folders in a scratch folder:
# under SDL's dummy driver (and under Xvfb when xvfb-run is installed) it opens its main window,
# reads Config.ini, makes the run's log folder and the install record, plays 40 ticks and shuts
# down without a handle leak; a second copy exits 0 at once; a crash leaves its report in the
# run's log folder, not in the game data; a data folder without Config.ini shows the "Fatal Error"
# message and exits 1 without starting anything. zrdev config show prints the configuration's
# effective values.
set -euo pipefail
zrdev="$1"
zr="$(dirname "$1")/zr"
repo="$2"
xvfb_run="$repo/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
first=""
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2> /dev/null || true; wait "$first" 2> /dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "startup.sh: $*" >&2; exit 1; }
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

check_run() {  # check_run LABEL: out and err of a 40-tick run
  grep -qx "window: Tarnquill - Brannoch" "$tmp/out" || fail "$1: no main window: $(cat "$tmp/out")"
  grep -qx "game: tick 40, game time [0-9]* ms" "$tmp/out" || fail "$1: the game did not play: $(cat "$tmp/out")"
  ! grep -q "Handle leak" "$tmp/err" || fail "$1: $(grep 'Handle leak' "$tmp/err" | head -3)"
  ! grep -q "cursors/cursors.xml" "$tmp/err" || fail "$1: the cursors did not load: $(cat "$tmp/err")"
  ! grep -q "default font" "$tmp/err" || fail "$1: the default font did not load: $(cat "$tmp/err")"
}

touch "$tmp/marker"
SDL_VIDEODRIVER=dummy ZR_DEBUG_OUTPUT=1 "$zr" --game --ticks 40 "$repo/content" > "$tmp/out" 2> "$tmp/err" \
  || fail "zr exited $? (stderr: $(tail -5 "$tmp/err"))"
check_run dummy
logs="$(sed -n 's/^logs: //p' "$tmp/out")"
case "$logs" in "$XDG_DATA_HOME"/tarnquill/logs/[0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ;; *) fail "log folder: $logs";; esac
[ -d "$logs" ] || fail "no log folder $logs"
grep -qx $'Version=65545\r' "$XDG_CONFIG_HOME/tarnquill/install.ini" || fail "install record: $(cat "$XDG_CONFIG_HOME/tarnquill/install.ini")"
grep -q "^InstallPath=/.*zr"$'\r'"$" "$XDG_CONFIG_HOME/tarnquill/install.ini" || fail "no install path"
written="$(find "$repo/content" -newer "$tmp/marker" -type f)"
[ -z "$written" ] || fail "the run wrote into the content: $written"

# A second copy while the first runs: exit 0 at once.
SDL_VIDEODRIVER=dummy "$zr" --game --ticks 100000 "$repo/content" > "$tmp/first.out" 2>&1 &
first=$!
for _ in $(seq 100); do grep -q "^window:" "$tmp/first.out" && break; sleep 0.1; done
grep -q "^window:" "$tmp/first.out" || fail "the first copy did not start: $(cat "$tmp/first.out")"
SDL_VIDEODRIVER=dummy "$zr" --game --ticks 1 "$repo/content" > "$tmp/second.out" 2>&1 || fail "the second copy exited $?"
grep -qx "zr: another copy is running" "$tmp/second.out" || fail "second copy: $(cat "$tmp/second.out")"
kill "$first"
wait "$first" || fail "the first copy did not end cleanly on SIGTERM ($?)"
first=""

# A crash: the report goes into the run's log folder of the user's data, never into the content.
SDL_VIDEODRIVER=dummy "$zr" --game --ticks 100000 "$repo/content" > "$tmp/crash.out" 2>&1 &
first=$!
for _ in $(seq 100); do grep -q "^logs:" "$tmp/crash.out" && break; sleep 0.1; done
crashlogs="$(sed -n 's/^logs: //p' "$tmp/crash.out")"
[ -n "$crashlogs" ] || fail "the crashing copy did not start: $(cat "$tmp/crash.out")"
sleep 0.5
kill -SEGV "$first"
if wait "$first"; then fail "a crash ended with exit 0"; fi
first=""
[ -s "$crashlogs/zr.log" ] || fail "no crash report in $crashlogs: $(ls "$crashlogs") $(tail -5 "$tmp/crash.out")"
[ -z "$(find "$repo/content" -name zr.log -newer "$tmp/marker")" ] || fail "a crash report was written into the content"

# No Config.ini: the message box's text and the file with the error name, exit 1, no game.
mkdir "$tmp/noconfig"
for entry in "$repo"/content/*; do [ "$(basename "$entry")" = Config.ini ] || ln -s "$entry" "$tmp/noconfig/"; done
rc=0
SDL_VIDEODRIVER=dummy "$zr" --game --ticks 5 "$tmp/noconfig" > "$tmp/out" 2> "$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "no Config.ini: exit $rc"
grep -qx "Fatal Error: Error reading Config.ini file" "$tmp/err" || fail "no Config.ini said: $(cat "$tmp/err")"
grep -qx "zr: Config.ini: cannot be read (FILENOTFOUND)" "$tmp/err" || fail "no Config.ini said: $(cat "$tmp/err")"
! grep -q "^game:" "$tmp/out" || fail "a game started without Config.ini: $(cat "$tmp/out")"

# A malformed game command line starts the front end with the default name: the settings' game.
SDL_VIDEODRIVER=dummy "$zr" --game --ticks 2 "$repo/content" -name Bob -join 10.0.0.300 > "$tmp/out" 2> "$tmp/err" \
  || fail "a malformed command line exited $?"
grep -qx "game: tick 2, game time [0-9]* ms" "$tmp/out" || fail "malformed command line: $(cat "$tmp/out")"

if command -v xvfb-run > /dev/null; then
  # The X libraries SDL loads keep blocks of their own to the end: no leak check there.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 ZR_DEBUG_OUTPUT=1 \
    timeout 120 "$xvfb_run" -s "-screen 0 1280x1024x24" "$zr" --game --ticks 40 "$repo/content" > "$tmp/out" 2> "$tmp/err" \
    || fail "zr under Xvfb exited $? (stderr: $(tail -5 "$tmp/err"))"
  check_run Xvfb
else
  echo "startup.sh: xvfb-run not installed, the Xvfb run is skipped"
fi

# zrdev config show: every key, set or default.
"$zrdev" config show --root "$repo/content" > "$tmp/show" || fail "config show failed"
grep -qx "MainMenu=1 ;set" "$tmp/show" || fail "config show: $(cat "$tmp/show")"
grep -qx "LogFile= ;default" "$tmp/show" || fail "config show LogFile: $(cat "$tmp/show")"
printf '[system]\r\nDefaultPlayerName=Brin\r\n[profile]\r\nStart=smart\r\n' > "$tmp/c.ini"
"$zrdev" config show "$tmp/c.ini" > "$tmp/show"
grep -qx "DefaultPlayerName=Brin ;set" "$tmp/show" || fail "config show of a file: $(cat "$tmp/show")"
grep -qx "Start=0 ;set, the default" "$tmp/show" || fail "smart without triggers: $(cat "$tmp/show")"
grep -qx "TransPort=40446 ;default" "$tmp/show" || fail "network default: $(cat "$tmp/show")"
set +e
"$zrdev" config show "$tmp/none.ini" 2> "$tmp/err"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q "FILENOTFOUND" "$tmp/err" || fail "a missing file: exit $rc, $(cat "$tmp/err")"
echo ok
