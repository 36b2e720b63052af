#!/usr/bin/env bash
# Two copies of zr on one computer, each with its own user folders, driven by scripted input:
# B joins A's game by address (zr -name B -join 127.0.0.1, lobby sockets on 127.0.0.2) while A
# hosts (zr -name A -host, on 127.0.0.1), both on a port picked for the run; B types a chat line
# and gets ready; A sees B and the line, gets ready and starts; B begins with the start, and both
# play the random map of A's set-up together over the lockstep transport (port + 2, under the
# session's key) on the real clock until tick 60; A and B each send a chat line in the game, a
# command that travels in the sender's tick data. Every tick the transport advances to has the same game time and state
# hash on both, neither refuses a datagram, and at the end both hold the same objects at the same
# places. A third copy C over a changed "data/zrConst.ini" is refused by A. SDL's dummy video
# driver.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$2"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_lobby.sh: $*" >&2; exit 1; }
port=$((30000 + ($$ % 10000) * 2))

run() {  # run NAME SCRIPT ARGS...: in $tmp/NAME with its own user folders; its exit code in $tmp/NAME/rc
    local name="$1" script="$2"
    shift 2
    mkdir -p "$tmp/$name/run"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name/run" XDG_DATA_HOME="$tmp/$name/data" XDG_CONFIG_HOME="$tmp/$name/config" \
            SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            timeout -s INT 180 "$zr" --ticks 60 --hashes --objects-at 60 --log-commands "$tmp/$name/commands.txt" --input-script "$fixtures/$script" "$@" > "$tmp/$name/out.txt" 2> "$tmp/$name/err.txt" &&
        echo 0 > "$tmp/$name/rc" || echo $? > "$tmp/$name/rc")
}

# The guest first: it searches until the host answers, and its script starts once it has joined.
run b lobby_guest.txt --bind 127.0.0.2 --port "$port" "$src/content" -name B -join 127.0.0.1 &
sleep 1
run a lobby_host.txt --bind 127.0.0.1 --port "$port" "$src/content" -name A -host &
# C: the same data but one constant; it keeps trying until it is stopped.
cp -r "$src/content" "$tmp/content_c"
printf '\r\n; changed\r\n' >> "$tmp/content_c/data/zrConst.ini"
mkdir -p "$tmp/c/run"
sleep 2
(cd "$tmp/c" && XDG_RUNTIME_DIR="$tmp/c/run" XDG_DATA_HOME="$tmp/c/data" XDG_CONFIG_HOME="$tmp/c/config" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    timeout -s INT 12 "$zr" --bind 127.0.0.3 --port "$port" "$tmp/content_c" -name C -join 127.0.0.1 \
    > "$tmp/c/out.txt" 2> "$tmp/c/err.txt" || true) &
wait
for n in a b; do
    [ "$(cat "$tmp/$n/rc")" = 0 ] || { tail -n 20 "$tmp/$n/out.txt" "$tmp/$n/err.txt" >&2; fail "$n ended with $(cat "$tmp/$n/rc")"; }
    grep -q "^game: tick 60, " "$tmp/$n/out.txt" || fail "$n did not play: $(tail -2 "$tmp/$n/out.txt")"
done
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
# Both play the same map: A's description, its seed included, is B's.
seed() { grep -o "Skirmish player 1: [^,]*" "$1" | head -1; }
[ -n "$(seed "$a")" ] && [ "$(seed "$a")" = "$(seed "$b")" ] || fail "player 1 differs: $(seed "$a") / $(seed "$b")"
# One game over the network: each computer plays its own player, with the other's address.
grep -q "Network game: player 0 at 127.0.0.1:$((port + 2)) (this computer)" "$a" || fail "A's transport: $(grep 'Network game' "$a")"
grep -q "Network game: player 1 at 127.0.0.2:$((port + 2))$" "$a" || fail "A does not reach B: $(grep 'Network game' "$a")"
grep -q "Network game: player 1 at 127.0.0.2:$((port + 2)) (this computer)" "$b" || fail "B's transport: $(grep 'Network game' "$b")"
grep -q "Network game: player 0 at 127.0.0.1:$((port + 2))$" "$b" || fail "B does not reach A: $(grep 'Network game' "$b")"
# The transport's ticks: on both the same game time and state hash, tick by tick.
grep "^tick " "$tmp/a/out.txt" > "$tmp/a/ticks.txt"
grep "^tick " "$tmp/b/out.txt" > "$tmp/b/ticks.txt"
[ "$(wc -l < "$tmp/a/ticks.txt")" -ge 3 ] || fail "A's transport advanced $(wc -l < "$tmp/a/ticks.txt") ticks"
cmp -s "$tmp/a/ticks.txt" "$tmp/b/ticks.txt" || fail "the games differ: $(diff "$tmp/a/ticks.txt" "$tmp/b/ticks.txt" | head -4)"
[ "$(grep -c '^CZRChatMessage player 0 ' "$tmp/a/commands.txt")" = 1 ] || fail "A sent no chat line in the game"
[ "$(grep -c "^CZRChatMessage player 1 " "$tmp/b/commands.txt")" = 1 ] || fail "B sent no chat line in the game: $(grep -c "" "$tmp/b/commands.txt")"
for n in a b; do
    grep -q "Lockstep: 0 datagrams with a wrong tag dropped, 0 refused" "$tmp/$n/err.txt" ||
        fail "$n dropped datagrams: $(grep 'Lockstep:' "$tmp/$n/err.txt")"
done
grep "^object " "$tmp/a/out.txt" > "$tmp/a/objects.txt" || fail "A printed no objects"
grep "^object " "$tmp/b/out.txt" > "$tmp/b/objects.txt" || true
cmp -s "$tmp/a/objects.txt" "$tmp/b/objects.txt" || fail "the objects differ: $(diff "$tmp/a/objects.txt" "$tmp/b/objects.txt" | head -4)"
grep -q "The host refused the join: \"different game data\"" "$tmp/c/err.txt" || fail "C was not refused: $(grep -i join "$tmp/c/err.txt" | tail -3)"
! grep -q "joined: C" "$a" || fail "A took C"
echo ok
