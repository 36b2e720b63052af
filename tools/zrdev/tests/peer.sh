#!/usr/bin/env bash
# zrdev game run --peer: two processes on the loopback addresses 127.0.0.1 and 127.0.0.2 play the
# demo game in lockstep and report the same state hash at every tick; a fault injected on one
# side ends both games with the desynchronisation report.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "peer.sh: $*" >&2; exit 1; }

cp -r "$repo/content" "$tmp/data"
port=$((41000 + RANDOM % 20000))
ticks=25
peers=127.0.0.1,127.0.0.2

# Both sides play to tick $ticks.
"$zrdev" game run --data "$tmp/data" --ticks $ticks --peer $peers --slot 0 --port $port > "$tmp/a.out" 2> "$tmp/a.err" &
pids+=($!)
"$zrdev" game run --data "$tmp/data" --ticks $ticks --peer $peers --slot 1 --port $port > "$tmp/b.out" 2> "$tmp/b.err" \
  || fail "slot 1 failed: $(cat "$tmp/b.err")"
wait "${pids[0]}" || fail "slot 0 failed: $(cat "$tmp/a.err")"
pids=()
upto() { awk -v n=$ticks '$1 == "tick" && $2 <= n' "$1"; }
[ "$(upto "$tmp/a.out" | wc -l)" -eq $ticks ] || fail "slot 0 did not report ticks 1 to $ticks: $(cat "$tmp/a.out")"
cmp -s <(upto "$tmp/a.out") <(upto "$tmp/b.out") || fail "the two sides differ: $(diff <(upto "$tmp/a.out") <(upto "$tmp/b.out"))"
grep -q "^tick $ticks time [0-9]* hash [0-9a-f]\{8\}$" "$tmp/a.out" || fail "no line for tick $ticks"
[ ! -e "$tmp/data/logs/peer-127.0.0.1/desync.txt" ] || fail "a report without a fault"

# From tick 12 on the second side's state differs: both report it and end with exit code 3.
port=$((port + 1))
set +e
"$zrdev" game run --data "$tmp/data" --ticks $ticks --peer $peers --slot 0 --port $port > "$tmp/a.out" 2> "$tmp/a.err" &
pids+=($!)
"$zrdev" game run --data "$tmp/data" --ticks $ticks --peer $peers --slot 1 --port $port --fault-at 12 > "$tmp/b.out" 2> "$tmp/b.err"
rcb=$?
wait "${pids[0]}"
rca=$?
set -e
pids=()
[ $rca -eq 3 ] || fail "slot 0 ended with $rca, not 3: $(cat "$tmp/a.err")"
[ $rcb -eq 3 ] || fail "slot 1 ended with $rcb, not 3: $(cat "$tmp/b.err")"
for side in 127.0.0.1 127.0.0.2; do
  report="$tmp/data/logs/peer-$side/desync.txt"
  [ -f "$report" ] || fail "no report for $side"
  head -n 2 "$report" | tr '\n' ' ' | grep -q "^\[DESYNC\] Tick=0x0000000d " || fail "report of $side: $(head -n 4 "$report")"
  grep -q "^\[HASHES\]" "$report" || fail "the report of $side has no state description"
done
# Up to the fault both sides agree.
cmp -s <(awk '$1 == "tick" && $2 <= 12' "$tmp/a.out") <(awk '$1 == "tick" && $2 <= 12' "$tmp/b.out") \
  || fail "the sides differ before the fault"
echo "peer.sh: ok"
