#!/usr/bin/env bash
# Two copies of zr on one computer, each with its own user folders and its own copy of the game
# data, driven by scripted input: B joins A's game by address (zr -name B -join 127.0.0.1, lobby
# sockets on 127.0.0.2) while A hosts (zr -name A -host, on 127.0.0.1), both on a port picked for
# the run. A picks the Fordvale scenario in the game settings; B types a chat line and gets ready;
# A waits until it has B's line and B is ready, gets ready and starts; B begins with the start, and
# both play Fordvale together over the lockstep transport (port + 2, under the session's key) on
# the real clock. Each opens on its own town, selects one of its units with a click and sends it
# across the ford with a right click (commands that travel in the sender's tick data); at tick 20
# A turns peace on toward B in the diplomacy window. Random datagrams reach both computers' lobby
# and lockstep ports during the game. Every tick of the transport (which every computer shares,
# longer than the game's 150 ms on a loaded computer) has the same game time and state hash on
# both, and at the game's tick 40 both hold the same objects at the same places, the two units
# away from where they began. At tick 70 B closes its window: its leave dialog shows, the other
# computer is told, B's game ends and A's computer player takes B's side while A plays on to tick
# 200. A third copy C over a changed "data/zrConst.ini" is refused by A. Both profiles count the game.
# SDL's dummy video driver. Every wait is for an event (a log line, a tick), bounded by generous
# limits, so that a loaded computer only makes the run longer; nothing is written outside the
# run's own temporary folder.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
zrdev="$1"
src="$2"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_lobby.sh: $*" >&2; exit 1; }
# Three ports from the one picked (lobby datagrams, session stream, lockstep), four apart between
# runs side by side, below the system's range of ephemeral ports.
port=$((3000 + ($$ % 7000) * 4))

# The overall limit of each copy: far beyond a run on an idle computer (about half a minute), so
# that only a copy that hangs reaches it.
limit=900
# Each copy plays on its own copy of the game data (a run writes logs below its data folder).
for n in a b c; do
    mkdir -p "$tmp/$n/run"
    cp -r "$src/content" "$tmp/$n/content"
done
printf '\r\n; changed\r\n' >> "$tmp/c/content/data/zrConst.ini"

run() {  # run NAME SCRIPT ARGS...: in $tmp/NAME with its own user folders; its exit code in $tmp/NAME/rc
    local name="$1" script="$2"
    shift 2
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name/run" XDG_DATA_HOME="$tmp/$name/data" XDG_CONFIG_HOME="$tmp/$name/config" \
            SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            timeout -k 30 -s INT "$limit" "$zr" --ticks 200 --hashes --objects-at 1 --objects-at 40 --log-commands "$tmp/$name/commands.txt" --input-script "$fixtures/$script" "$@" > "$tmp/$name/out.txt" 2> "$tmp/$name/err.txt" &&
        echo 0 > "$tmp/$name/rc" || echo $? > "$tmp/$name/rc")
}
# await SECONDS CONDITION...: polls the condition until it holds; false once the time is up.
await() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}
said() { grep -q "$2" "$tmp/$1/err.txt" 2>/dev/null; }
ended() { [ -s "$tmp/$1/rc" ]; }

# The host first; C once the host's set-up is open: the same data but one constant, it tries to
# join and is stopped once refused (or at a generous limit of its own); then the guest, which
# searches until the host answers, and whose script starts once it has joined.
run a lobby_fordvale_host.txt --bind 127.0.0.1 --port "$port" "$tmp/a/content" -name A -host &
hosting() { said a "Network host set-up" || ended a; }
await "$limit" hosting || true
(cd "$tmp/c" && XDG_RUNTIME_DIR="$tmp/c/run" XDG_DATA_HOME="$tmp/c/data" XDG_CONFIG_HOME="$tmp/c/config" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    exec timeout -k 30 -s INT 300 "$zr" --bind 127.0.0.3 --port "$port" "$tmp/c/content" -name C -join 127.0.0.1 \
    > "$tmp/c/out.txt" 2> "$tmp/c/err.txt") &
cpid=$!
refused() { said c "The host refused the join" || ! kill -0 "$cpid" 2>/dev/null; }
await 300 refused || true
kill -INT "$cpid" 2>/dev/null || true
wait "$cpid" || true
run b lobby_fordvale_guest.txt --bind 127.0.0.2 --port "$port" "$tmp/b/content" -name B -join 127.0.0.1 &
# Noise at both computers once the game runs on both: random datagrams at the lockstep and lobby
# ports, random bytes over connections to the stream ports.
peers() { said a "Added peer" && said b "Added peer"; }
peers_or_end() { peers || ended a || ended b; }
await "$limit" peers_or_end || true
if peers && ! ended a && ! ended b; then
    for host in 127.0.0.1 127.0.0.2; do
        for p in "$((port + 2))" "$port"; do
            "$zrdev" net noise --bind 127.0.0.9 --port "$p" --count 300 --seed "$p" "$host" > /dev/null || fail "no noise"
        done
    done
fi
wait
for n in a b; do
    [ "$(cat "$tmp/$n/rc")" = 0 ] || { tail -n 20 "$tmp/$n/out.txt" "$tmp/$n/err.txt" >&2; fail "$n ended with $(cat "$tmp/$n/rc")"; }
done
aend=$(sed -n 's/^game: tick \([0-9]*\), .*/\1/p' "$tmp/a/out.txt")
[ -n "$aend" ] && [ "$aend" -ge 200 ] || fail "A did not play on: $(tail -2 "$tmp/a/out.txt")"
a="$tmp/a/err.txt" b="$tmp/b/err.txt"
grep -q "Network host set-up" "$a" || fail "A did not host"
grep -q "Joined the game at 127.0.0.1" "$b" || fail "B did not join"
grep -q "Network guest set-up" "$b" || fail "B shows no set-up"
grep -q "Player 1 joined: B" "$a" || fail "A did not see B"
grep -q "Player 0 joined: A" "$b" || fail "B did not see A"
grep -q "Chat: B: hello there" "$a" || fail "A did not get B's line"
grep -q "^ *Ready$" "$b" || fail "B was not ready"
grep -q "Start: the countdown begins" "$a" || fail "A could not start: $(grep -E 'Ready|ready|Session' "$a" | tail -5)"
grep -q "The host starts the game" "$b" || fail "B never saw the start"
# Each opens on its own town, also after the map's opening script looked at its first player's.
[ "$(grep "The view shows the town of player" "$b" | tail -1)" = " The view shows the town of player 2 at (1600, 448)" ] ||
    fail "B's view opened elsewhere: $(grep "The view shows" "$b")"
[ "$(grep -c "The view shows the town of player 2" "$b")" = 2 ] || fail "B's view was not set again after the opening"
[ "$(grep "The view shows the town of player" "$a" | tail -1)" = " The view shows the town of player 1 at (448, 448)" ] ||
    fail "A's view opened elsewhere: $(grep "The view shows" "$a")"
# One game over the network: each computer plays its own player, with the other's address.
grep -q "Network game: player 1 at 127.0.0.1:$((port + 2)) (this computer)" "$a" || fail "A's transport: $(grep 'Network game' "$a")"
grep -q "Network game: player 2 at 127.0.0.2:$((port + 2))$" "$a" || fail "A does not reach B: $(grep 'Network game' "$a")"
grep -q "Network game: player 2 at 127.0.0.2:$((port + 2)) (this computer)" "$b" || fail "B's transport: $(grep 'Network game' "$b")"
grep -q "Network game: player 1 at 127.0.0.1:$((port + 2))$" "$b" || fail "B does not reach A: $(grep 'Network game' "$b")"
# The transport's ticks: on both the same game time and state hash, tick by tick, as far as B
# played (to its leaving, after game tick 70).
grep "^tick " "$tmp/a/out.txt" > "$tmp/a/ticks.txt"
grep "^tick " "$tmp/b/out.txt" > "$tmp/b/ticks.txt"
nb=$(wc -l < "$tmp/b/ticks.txt")
# B's game ended after its leaving at tick 70 (its quit request travels in its tick data; on a
# loaded computer a transport tick spans many of the game's), before A's end; the game time it
# says is worked out from its tick.
bend=$(sed -n 's/^game: tick \([0-9]*\), .*/\1/p' "$tmp/b/out.txt")
[ -n "$bend" ] && [ "$bend" -ge 70 ] && [ "$bend" -lt "$aend" ] || fail "B did not play to its leaving: $(grep '^game:' "$tmp/b/out.txt")"
grep -q "^game: tick $bend, game time $(((bend - 1) * 150)) ms$" "$tmp/b/out.txt" || fail "B's game time: $(grep '^game:' "$tmp/b/out.txt")"
grep -q "^game: tick $aend, game time $(((aend - 1) * 150)) ms$" "$tmp/a/out.txt" || fail "A's game time: $(grep '^game:' "$tmp/a/out.txt")"
[ "$nb" -ge 5 ] || fail "B's transport advanced $nb ticks"
head -n "$nb" "$tmp/a/ticks.txt" | cmp -s - "$tmp/b/ticks.txt" ||
    fail "the games differ: $(head -n "$nb" "$tmp/a/ticks.txt" | diff - "$tmp/b/ticks.txt" | head -4)"
# Each moved one unit of its own: a selection and a right click on the map across the river.
grep -q "^CZRCmdSelAdd player 1 .* handle 7 " "$tmp/a/commands.txt" || fail "A selected no soldier: $(cat "$tmp/a/commands.txt")"
grep -q "^CZRCmdDefault player 1 .* point 13[0-9][0-9] " "$tmp/a/commands.txt" || fail "A gave no order: $(cat "$tmp/a/commands.txt")"
grep -q "^CZRCmdSelAdd player 2 .* handle 13 " "$tmp/b/commands.txt" || fail "B selected no worker: $(cat "$tmp/b/commands.txt")"
grep -q "^CZRCmdDefault player 2 .* point [67][0-9][0-9] " "$tmp/b/commands.txt" || fail "B gave no order: $(cat "$tmp/b/commands.txt")"
# A's diplomacy (F5, peace toward B, OK): exactly one diplomacy command, and the per-tick hashes
# compared above fold every executed command, so both applied it at the same tick.
[ "$(grep -c '^CZRDiplomacyChange player 1 ' "$tmp/a/commands.txt" || true)" = 1 ] ||
    fail "A sent no single diplomacy command: $(grep -v '^CZRCmd' "$tmp/a/commands.txt")"
[ -s "$tmp/a/lobby_host_diplomacy.bmp" ] || fail "A's diplomacy window was not shown"
# The objects at the game's ticks 1 and 40 (in a network game they are listed where the hashes are
# taken: at the first transport tick that begins there or later): the same objects at the same places on both computers; the two units ordered
# have left the places they had.
objects() {  # objects FILE INDEX: the INDEX-th (1-based) object listing of the run's output
    awk -v want="$2" '/^tick /{ if (open) { n++; open = 0 } } /^object /{ if (!open) open = 1; if (n + 1 == want) print }' "$1"
}
for k in 1 2; do
    for n in a b; do objects "$tmp/$n/out.txt" $k > "$tmp/$n/objects$k.txt"; done
    [ -s "$tmp/a/objects$k.txt" ] || fail "A printed no objects ($k)"
    cmp -s "$tmp/a/objects$k.txt" "$tmp/b/objects$k.txt" || fail "the objects differ: $(diff "$tmp/a/objects$k.txt" "$tmp/b/objects$k.txt" | head -4)"
done
place() { grep "^object $2 " "$1" | sed 's/.* pos \([0-9-]* [0-9-]*\).*/\1/'; }
grep -q "^object 7 Soldier owner 1 pos 560 540 " "$tmp/a/objects1.txt" || fail "A's soldier began elsewhere: $(grep '^object 7 ' "$tmp/a/objects1.txt")"
grep -q "^object 13 Worker owner 2 pos 1690 530 " "$tmp/a/objects1.txt" || fail "B's worker began elsewhere: $(grep '^object 13 ' "$tmp/a/objects1.txt")"
for h in 7 13; do
    [ -n "$(place "$tmp/a/objects2.txt" $h)" ] && [ "$(place "$tmp/a/objects1.txt" $h)" != "$(place "$tmp/a/objects2.txt" $h)" ] ||
        fail "object $h did not move: $(grep "^object $h " "$tmp/a/objects2.txt")"
done
# The noise reached both games and changed nothing (the ticks above); it was dropped unread.
for n in a b; do
    line=$(grep -E "Lockstep: [0-9]+ datagrams with a wrong tag dropped, [0-9]+ of another game, [0-9]+ refused" \
        "$tmp/$n/err.txt" | tail -1)
    [ -n "$line" ] || fail "$n said nothing of its datagrams"
    counts=$(sed -E 's/.*Lockstep: ([0-9]+) datagrams with a wrong tag dropped, ([0-9]+) of another game, ([0-9]+) refused.*/\1 \2 \3/' <<< "$line")
    read -r forged other refused <<< "$counts"
    [ $((forged + other + refused)) -gt 0 ] || fail "$n heard no noise: $line"
done
# B left: its dialog, its quit request through the game, its game over before A's; A's computer
# took B's side and A played on.
grep -q "Leaving the network game: quit request sent" "$b" || fail "B showed no leave dialog"
grep -q "The computer takes over player 1" "$a" || fail "A did not take over B's side"
# Each profile counts the network game, a multiplayer game: B's left, A's ended with its run.
for n in A B; do
    ini="$tmp/${n,,}/data/tarnquill/profiles/$n/player.ini"
    grep -q "^games=1" "$ini" && python3 - "$ini" <<'PY' || fail "$n's profile did not count the game: $(grep -E '^(games|multi|lost)=' "$ini")"
import sys
sections, at = {}, None
for line in open(sys.argv[1], encoding="latin-1"):
    line = line.strip()
    if line.startswith("[") and line.endswith("]"):
        at = line[1:-1]
        sections[at] = {}
    elif at and "=" in line:
        k, v = line.split("=", 1)
        sections[at][k] = v
sys.exit(0 if sections.get("game0", {}).get("multi") == "1" else 1)
PY
done
grep -q "The host refused the join: \"different game data\"" "$tmp/c/err.txt" || fail "C was not refused: $(grep -i join "$tmp/c/err.txt" | tail -3)"
! grep -q "joined: C" "$a" || fail "A took C"
echo ok
