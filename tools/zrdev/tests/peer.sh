#!/usr/bin/env bash
# zrdev game run --peer: two processes on the loopback addresses 127.0.0.1 and 127.0.0.2 play the
# demo game in lockstep.
# - With an orders file each, the units of both players walk, and both sides report the same state
#   hash at every tick and the same objects at the end; datagrams with a wrong tag are dropped and
#   counted, and change nothing.
# - A fault injected on one side ends both games with a report that names the tick and the word.
# - A side killed at tick 100 is dropped by the other, which says so once and plays on with a
#   computer player in its place, and ends with exit code 4 (a peer was lost).
# - A side stopped for longer than the drop limit comes back to a split game: both say once that
#   the other's datagrams are refused and why; different keys are said within a second.
# - A port already in use ends the run at once, naming the address; Config.ini's TransPort counts.
# - No shared key: no game.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "peer.sh: $*" >&2; exit 1; }

cp -r "$repo/content" "$tmp/data"
port=$((41000 + RANDOM % 20000))
peers=127.0.0.1,127.0.0.2
echo "a key both sides share" > "$tmp/key"
common=(--data "$tmp/data" --peer $peers --key-file "$tmp/key")

# play NAME SLOT ARGS...: one side in the background, its output in NAME.out and NAME.err.
play() {
  local name="$1" slot="$2"
  shift 2
  "$zrdev" game run "${common[@]}" --slot "$slot" "$@" > "$tmp/$name.out" 2> "$tmp/$name.err" &
  pids+=($!)
}
# finish: waits for the sides started by play; their exit codes in rcs.
finish() {
  rcs=()
  for p in "${pids[@]}"; do
    set +e
    wait "$p" 2> /dev/null  # a side killed here is no news
    rcs+=($?)
    set -e
  done
  pids=()
}
ticklines() { awk -v n="$2" '$1 == "tick" && $2 <= n' "$tmp/$1.out"; }
objectsat() { awk -v n="$2" '$1 == "tick" { on = ($2 == n) } on && $1 == "object"' "$tmp/$1.out"; }

# Orders: each player selects its three fighters and sends them across the map. At tick 15 the
# second side also sends the first datagrams with a wrong tag (an end of the game and a tick's
# data), which the first drops and counts: the game goes on unchanged.
cat > "$tmp/orders0" <<'EOF'
# the west's soldiers and archer
3 select 3 4 5
3 default 900 560
EOF
cat > "$tmp/orders1" <<'EOF'
5 select 10 11 12
5 default 1100 560   # to the ford
EOF
ticks=40
play a 0 --port $port --ticks $ticks --orders "$tmp/orders0" --objects 1 --objects $ticks
play b 1 --port $port --ticks $ticks --orders "$tmp/orders1" --objects $ticks --forge-at 15
finish
[ "${rcs[*]}" = "0 0" ] || fail "the sides ended with ${rcs[*]}: $(cat "$tmp/a.err" "$tmp/b.err")"
[ "$(ticklines a $ticks | wc -l)" -eq $ticks ] || fail "slot 0 did not report ticks 1 to $ticks: $(cat "$tmp/a.out")"
cmp -s <(ticklines a $ticks) <(ticklines b $ticks) || fail "the hashes differ: $(diff <(ticklines a $ticks) <(ticklines b $ticks))"
cmp -s <(objectsat a $ticks) <(objectsat b $ticks) || fail "the objects differ: $(diff <(objectsat a $ticks) <(objectsat b $ticks))"
# The orders ran: the fighters of both players left their places (once the demo's units can walk:
# its commands have "walk").
if grep -q 'name="walk"' "$tmp/data/data/commands.xml"; then
  for h in 3 4 5 10 11 12; do
    before="$(objectsat a 1 | awk -v h=$h '$2 == h { print $7, $8 }')"
    after="$(objectsat a $ticks | awk -v h=$h '$2 == h { print $7, $8 }')"
    [ -n "$before" ] || fail "no object $h at tick 1: $(objectsat a 1)"
    [ "$before" != "$after" ] || fail "object $h did not move ($before)"
  done
else
  echo "peer.sh: the demo's units cannot walk yet: their moves are not checked"
fi
grep -q "^zrdev game: 2 datagrams with a wrong tag were dropped$" "$tmp/a.err" || fail "no count of forgeries: $(cat "$tmp/a.err")"
[ ! -e "$tmp/data/logs/peer-127.0.0.1/desync.txt" ] || fail "a report without a fault"

# From tick 12 on the second side's state differs: both report tick 12 and the word, name the
# report on standard error and end with exit code 3.
port=$((port + 1))
play a 0 --port $port --ticks 25
play b 1 --port $port --ticks 25 --fault-at 12
finish
[ "${rcs[*]}" = "3 3" ] || fail "the sides ended with ${rcs[*]}, not 3 3: $(cat "$tmp/a.err" "$tmp/b.err")"
for side in a:127.0.0.1 b:127.0.0.2; do
  name="${side%%:*}"
  report="$tmp/data/logs/peer-${side#*:}/desync.txt"
  [ -f "$report" ] || fail "no report for $side"
  head -n 2 "$report" | tr '\n' ' ' | grep "^\[DESYNC\] Tick=12 " > /dev/null || fail "report of $side: $(head -n 6 "$report")"
  grep -q "^Differing=extra$" "$report" || fail "the report of $side names no word: $(head -n 6 "$report")"
  grep -q "^\[HASHHISTORY\]" "$report" && grep -q "^tick 11 slots " "$report" || fail "the report of $side has no history"
  grep -q "^object " "$report" || fail "the report of $side lists no objects"
  grep -q "inconsistent in tick 12 (first differing word: extra); the report is $report\$" "$tmp/$name.err" \
    || fail "standard error of $side: $(cat "$tmp/$name.err")"
done
cmp -s <(ticklines a 11) <(ticklines b 11) || fail "the sides differ before the fault"

# The port of Config.ini, already taken by a running side: the second start ends at once.
port=$((port + 1))
printf '[Network]\nTransPort=%d\n' $port > "$tmp/data/Config.ini"
play a 0 --ticks 500
# Wait until the first side holds the port (its socket shows in /proc/net/udp): a fixed sleep lost
# the race on a loaded machine, and the second start then joined the game instead.
hexport=$(printf '%04X' "$port")
for _ in $(seq 300); do
  grep -q ":$hexport " /proc/net/udp && break
  sleep 0.1
done
grep -q ":$hexport " /proc/net/udp || fail "the first side never bound port $port"
start=$(date +%s)
set +e
"$zrdev" game run "${common[@]}" --slot 0 --ticks 5 > "$tmp/c.out" 2> "$tmp/c.err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "a taken port: exit $rc: $(cat "$tmp/c.err")"
# It must not wait for a network time-out; a start of the tool takes several seconds on a busy machine.
[ $(( $(date +%s) - start )) -le 20 ] || fail "a taken port took more than 20 s"
grep -q "^zrdev game: 127.0.0.1:$port: the UDP port cannot be bound (\"Address already in use\")$" "$tmp/c.err" \
  || fail "a taken port: $(cat "$tmp/c.err")"
kill -9 "${pids[0]}"
finish
rm "$tmp/data/Config.ini"

# Side b is killed once it has begun tick 100; side a drops it after the NACK rounds (run here at
# 5 percent of their intervals: 3 s instead of a minute), says so once and plays to the end. Both
# players are people here and the computer players are on: a computer player takes the dropped
# player's place, and its Main.zs starts only after the drop.
port=$((port + 1))
printf '[system]\nAIEnabled=1\n' > "$tmp/data/Config.ini"
cat > "$tmp/data/data/people.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<settings>
	<game name="games/Fordvale" type="single"/>
	<settings syncseed="111" normseed="22"/>
	<player id="1" red="40" green="96" blue="224"/>
	<player id="2" red="208" green="48" blue="40"/>
	<thisplayer id="1"/>
</settings>
EOF
play a 0 --port $port --ticks 115 --nack-scale 5 --settings data/people.xml --trace
play b 1 --port $port --ticks 115 --nack-scale 5 --settings data/people.xml
for _ in $(seq 1 2400); do
  grep -q "^tick 100 " "$tmp/b.out" && break
  sleep 0.05
done
grep -q "^tick 100 " "$tmp/b.out" || fail "side b never reached tick 100: $(tail -n 3 "$tmp/b.out")"
kill -9 "${pids[1]}"
killed=$(date +%s%N)
for _ in $(seq 1 600); do
  grep -q "dropped" "$tmp/a.err" && break
  sleep 0.05
done
waited=$(( ($(date +%s%N) - killed) / 1000000 ))
finish
[ "${rcs[0]}" -eq 4 ] || fail "the survivor ended with ${rcs[0]}, not 4: $(cat "$tmp/a.err")"
grep -q "^zrdev game: the game ended with 1 of its peers lost$" "$tmp/a.err" || fail "the end of a split game: $(cat "$tmp/a.err")"
[ $waited -ge 3000 ] && [ $waited -le 15000 ] || fail "the peer was dropped $waited ms after it was killed, not 3 to 15 s"
[ "$(grep -c "dropped" "$tmp/a.err")" -eq 1 ] || fail "the drop was not said once: $(cat "$tmp/a.err")"
grep -q "^zrdev game: player 1 (127.0.0.2) dropped in tick 10[0-9]; the game goes on without it$" "$tmp/a.err" || fail "the drop: $(cat "$tmp/a.err")"
grep -q "^tick 115 " "$tmp/a.out" || fail "the survivor did not play to the end: $(tail -n 2 "$tmp/a.out")"
awk '/ dropped in tick / { d = 1 } /^trace: AI 2: Main.zs starts/ { if (d) ok = 1; else early = 1 } END { exit !(ok && !early) }' "$tmp/a.err" \
  || fail "no computer player took the dropped player's place: $(cat "$tmp/a.err")"
rm "$tmp/data/Config.ini"

# Side b stops for 5 s at tick 20 (SIGSTOP), longer than side a's drop limit (3 s here), and goes
# on: side a has dropped it, and side b drops side a after its own limit (12 s) and plays alone
# (side a plays longer, so that its datagrams still come once side b has dropped it). Each says once, at once, that the other's
# datagrams are refused because the games have split, and both end with exit code 4.
port=$((port + 1))
play a 0 --port $port --ticks 250 --nack-scale 5
play b 1 --port $port --ticks 40 --nack-scale 20
for _ in $(seq 1 2400); do
  grep -q "^tick 20 " "$tmp/b.out" && break
  sleep 0.05
done
grep -q "^tick 20 " "$tmp/b.out" || fail "side b never reached tick 20: $(tail -n 3 "$tmp/b.out")"
kill -STOP "${pids[1]}"
sleep 5
kill -CONT "${pids[1]}"
finish
[ "${rcs[*]}" = "4 4" ] || fail "a split game ended with ${rcs[*]}, not 4 4: $(cat "$tmp/a.err" "$tmp/b.err")"
for side in a:127.0.0.2 b:127.0.0.1; do
  name="${side%%:*}"
  [ "$(grep -c "are refused" "$tmp/$name.err")" -eq 1 ] || fail "side $name did not say once why it refuses: $(cat "$tmp/$name.err")"
  grep -q "^zrdev game: Datagrams from ${side#*:}:$port are refused: its player was dropped after a long silence; the games have split$" \
    "$tmp/$name.err" || fail "side $name: $(cat "$tmp/$name.err")"
done

# Different keys on the two sides: each says within a second of the game's start that the other's
# datagrams are refused for a wrong key, once; each then plays alone and ends with exit code 4.
port=$((port + 1))
echo "not the key the other side has" > "$tmp/key2"
play a 0 --port $port --ticks 20 --nack-scale 5
"$zrdev" game run --data "$tmp/data" --peer $peers --key-file "$tmp/key2" --slot 1 --port $port --ticks 20 \
  --nack-scale 5 > "$tmp/b.out" 2> "$tmp/b.err" &
pids+=($!)
started=0
said=0
for _ in $(seq 1 2400); do
  if [ $started -eq 0 ] && grep -q "^tick 1 " "$tmp/a.out" && grep -q "^tick 1 " "$tmp/b.out"; then
    started=$(date +%s%N)
  fi
  if grep -q "wrong shared key" "$tmp/a.err" && grep -q "wrong shared key" "$tmp/b.err"; then
    said=$(date +%s%N)
    break
  fi
  sleep 0.02
done
[ $said -ne 0 ] || fail "a wrong key was not said: $(cat "$tmp/a.err" "$tmp/b.err")"
[ $started -eq 0 ] || [ $(( (said - started) / 1000000 )) -le 1000 ] \
  || fail "a wrong key was said $(( (said - started) / 1000000 )) ms after the start"
finish
[ "${rcs[*]}" = "4 4" ] || fail "wrong keys ended with ${rcs[*]}, not 4 4: $(cat "$tmp/a.err" "$tmp/b.err")"
for side in a:127.0.0.2 b:127.0.0.1; do
  name="${side%%:*}"
  [ "$(grep -c "are refused" "$tmp/$name.err")" -eq 1 ] || fail "side $name did not say it once: $(cat "$tmp/$name.err")"
  grep -q "^zrdev game: Datagrams from ${side#*:}:$port are refused: their tag does not match this game's key (a wrong shared key?)$" \
    "$tmp/$name.err" || fail "side $name: $(cat "$tmp/$name.err")"
done

# Without a key nothing is played.
set +e
"$zrdev" game run --data "$tmp/data" --peer $peers --slot 0 --ticks 5 > "$tmp/c.out" 2> "$tmp/c.err"
rc=$?
set -e
[ $rc -eq 1 ] && grep -q "no shared key" "$tmp/c.err" || fail "no key: exit $rc: $(cat "$tmp/c.err")"
echo "peer.sh: ok"
