#!/usr/bin/env bash
# zrdev net: the lobby session between processes on 127.0.0.1 to 127.0.0.5.
# - A host and two guests find each other by address, join, chat and start; random datagrams and
#   bytes at the host's ports change nothing; all three hold the same key, readable by its owner
#   only, and a guest over a changed "data/zrConst.ini" is refused with "different game data".
# - With the key from the lobby, host and guest play the demo game in lockstep to the same hashes.
# - A wrong password is refused and leaves the slot to the next guest.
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

fail() { echo "net_lobby.sh: $*" >&2; exit 1; }

cp -r "$repo/content" "$tmp/data"
cp -r "$repo/content" "$tmp/other"
printf '\n; changed\n' >> "$tmp/other/data/zrConst.ini"
port=$((41000 + RANDOM % 20000))

# side NAME ARGS...: one process in the background, its output in NAME.out and NAME.err.
side() {
  local name="$1"
  shift
  "$zrdev" net "$@" > "$tmp/$name.out" 2> "$tmp/$name.err" &
  pids+=($!)
}
finish() {
  rcs=()
  for p in "${pids[@]}"; do
    set +e
    wait "$p" 2> /dev/null
    rcs+=($?)
    set -e
  done
  pids=()
}

side a host --root "$tmp/data" --name A --bind 127.0.0.1 --port $port --players 3 --chat welcome \
  --key-out "$tmp/ka" --seconds 60
sleep 1
"$zrdev" net noise --bind 127.0.0.9 --port $port --count 500 --seed 7 127.0.0.1 > /dev/null
set +e
"$zrdev" net join --root "$tmp/other" --name D --bind 127.0.0.4 --port $port --seconds 20 127.0.0.1 \
  > "$tmp/d.out" 2> "$tmp/d.err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "other data: exit $rc: $(cat "$tmp/d.out" "$tmp/d.err")"
grep -q "^another version of the game data$" "$tmp/d.out" || fail "the search did not tell the version: $(cat "$tmp/d.out")"
grep -q "^zrdev net join: refused: different game data$" "$tmp/d.err" || fail "other data: $(cat "$tmp/d.err")"
side b join --root "$tmp/data" --name B --bind 127.0.0.2 --port $port --key-out "$tmp/kb" --seconds 60 127.0.0.1
# C comes once B is in, so that B sees C's chat line relayed by the host.
for i in $(seq 100); do grep -q "^joined 1 B$" "$tmp/a.out" && break; sleep 0.1; done
side c join --root "$tmp/data" --name C --bind 127.0.0.3 --port $port --key-out "$tmp/kc" --seconds 60 127.0.0.1
finish
[ "${rcs[*]}" = "0 0 0" ] || fail "the lobby ended with ${rcs[*]}: $(cat "$tmp"/a.err "$tmp"/b.err "$tmp"/c.err)"
grep -q "^joined 1 B$" "$tmp/a.out" && grep -q "^joined 2 C$" "$tmp/a.out" || fail "host: $(cat "$tmp/a.out")"
grep -q "^chat 1 B is ready$" "$tmp/a.out" && grep -q "^chat 2 C is ready$" "$tmp/a.out" || fail "host chat: $(cat "$tmp/a.out")"
grep -q "^chat 2 C is ready$" "$tmp/b.out" && grep -q "^chat 0 welcome$" "$tmp/b.out" || fail "B: $(cat "$tmp/b.out")"
grep -q "^chat 0 welcome$" "$tmp/c.out" && grep -q "^joined 0 A$" "$tmp/c.out" && grep -q "^joined 1 B$" "$tmp/c.out" \
  || fail "C: $(cat "$tmp/c.out")"
[ "$(grep -c '^chat ' "$tmp/b.out")" -eq 2 ] || fail "B saw its chat lines other than once each: $(cat "$tmp/b.out")"
for s in a b c; do grep -q "^started$" "$tmp/$s.out" || fail "$s did not start: $(cat "$tmp/$s.out")"; done
cmp -s "$tmp/ka" "$tmp/kb" && cmp -s "$tmp/ka" "$tmp/kc" || fail "the keys differ"
grep -Eq '^[0-9a-f]{32}$' "$tmp/ka" || fail "the key file: $(cat "$tmp/ka")"
[ "$(stat -c %a "$tmp/ka")" = 600 ] || fail "the key file is readable by others: $(stat -c %a "$tmp/ka")"

# The lobby's key plays the game: both sides report the same hash at every tick.
gport=$((port + 2))
ticks=30
"$zrdev" game run --data "$tmp/data" --peer 127.0.0.1,127.0.0.2 --slot 0 --key-file "$tmp/ka" --port $gport \
  --ticks $ticks > "$tmp/ga.out" 2> "$tmp/ga.err" &
pids+=($!)
"$zrdev" game run --data "$tmp/data" --peer 127.0.0.1,127.0.0.2 --slot 1 --key-file "$tmp/kb" --port $gport \
  --ticks $ticks > "$tmp/gb.out" 2> "$tmp/gb.err" &
pids+=($!)
finish
[ "${rcs[*]}" = "0 0" ] || fail "the game ended with ${rcs[*]}: $(cat "$tmp/ga.err" "$tmp/gb.err")"
ticklines() { awk -v n="$2" '$1 == "tick" && $2 <= n' "$tmp/$1.out"; }
[ "$(ticklines ga $ticks | wc -l)" -eq $ticks ] || fail "not every tick: $(cat "$tmp/ga.out")"
cmp -s <(ticklines ga $ticks) <(ticklines gb $ticks) || fail "the hashes differ"

# A wrong password: refused, and the slot goes to the next guest.
port=$((port + 4))
side a host --name A --bind 127.0.0.1 --port $port --password sesame --players 2 --seconds 60
sleep 1
set +e
"$zrdev" net join --name D --bind 127.0.0.4 --port $port --password guess --seconds 20 127.0.0.1 \
  > "$tmp/d.out" 2> "$tmp/d.err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "wrong password: exit $rc"
grep -q "^zrdev net join: refused$" "$tmp/d.err" || fail "wrong password: $(cat "$tmp/d.err")"
side e join --name E --bind 127.0.0.5 --port $port --password sesame --seconds 60 127.0.0.1
finish
[ "${rcs[*]}" = "0 0" ] || fail "after a wrong password: ${rcs[*]}: $(cat "$tmp/a.err" "$tmp/e.err")"
grep -q "^slot 1$" "$tmp/e.out" || fail "the next guest: $(cat "$tmp/e.out")"
echo "net_lobby.sh: ok"
