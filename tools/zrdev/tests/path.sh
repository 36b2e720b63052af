#!/usr/bin/env bash
# zrdev path bench runs the three path finders over octile grid benchmark files: counts of solved
# and unsolved queries, and path lengths against the optimal lengths the files give (worked out by
# hand below). An unreachable goal counts as unsolved; a path shorter than optimal (the smoothing
# cut a blocked corner) is reported as such. Malformed files fail with the file and line. zrdev
# path gen writes a map and queries that the bench reads back.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "path.sh: $*" >&2; exit 1; }

# Two pockets in the bottom row are cut off from the rest by the wall in row 3.
printf 'type octile\nheight 5\nwidth 7\nmap\n.......\n.@@@...\n.......\n@@@@@@@\n..@....\n' > "$tmp/a.map"
# (0,0)-(6,0): 6 straight. (0,0)-(0,2): 2. (0,0)-(6,2): east to (4,0), then two diagonals
# through (5,1): 4 + 2 sqrt 2 (the octile distance itself; the 4-neighbour textbook needs 8).
# (0,0)-(0,4): unreachable (the file's length is only a placeholder). (3,4)-(6,4): 3.
# (1,2)-(1,2): 0.
printf 'version 1\n0\ta.map\t7\t5\t0\t0\t6\t0\t6.00000000\n0\ta.map\t7\t5\t0\t0\t0\t2\t2.00000000\n1\ta.map\t7\t5\t0\t0\t6\t2\t6.82842712\n1\ta.map\t7\t5\t0\t0\t0\t4\t4.00000000\n0\ta.map\t7\t5\t3\t4\t6\t4\t3.00000000\n0\ta.map\t7\t5\t1\t2\t1\t2\t0\n' > "$tmp/a.map.scen"

out="$("$zrdev" path bench "$tmp/a.map" "$tmp/a.map.scen")" || fail "bench failed: $out"
# One block of lines per finder, in a fixed order.
block() { printf '%s\n' "$out" | awk -v f="$1" '/^finder: /{on = ($2 == f)} on'; }
for f in tile reference smart; do
  b="$(block "$f")"
  [ -n "$b" ] || fail "no block for $f in: $out"
  grep -qx '  queries: 6' <<< "$b" || fail "$f: $b"
  grep -qx '  solved: 5' <<< "$b" || fail "$f solved: $b"
  grep -qx '  unsolved: 1' <<< "$b" || fail "$f unsolved: $b"
  grep -qx '  budget hits: 0' <<< "$b" || fail "$f budget: $b"
  grep -qx '  cut corners (length below optimal): 0' <<< "$b" || fail "$f corners: $b"
  grep -q '^  searches/s: [0-9]' <<< "$b" || fail "$f rate: $b"
  grep -q '^  expansions/s: [0-9]' <<< "$b" || fail "$f expansions: $b"
done
# The smoothed paths are optimal here; the textbook's 8 steps against 4 + 2 sqrt 2 give 1.1716,
# the mean over the five solved is 1.0343.
grep -qx '  length/optimal: mean 1.0000, p95 1.0000, worst 1.0000' <<< "$(block tile)" || fail "tile lengths: $(block tile)"
grep -qx '  length/optimal: mean 1.0000, p95 1.0000, worst 1.0000' <<< "$(block smart)" || fail "smart lengths: $(block smart)"
grep -qx '  length/optimal: mean 1.0343, p95 1.1716, worst 1.1716' <<< "$(block reference)" || fail "reference lengths: $(block reference)"

# --finder picks one; the map may end its lines in CR LF.
printf 'type octile\r\nheight 2\r\nwidth 3\r\nmap\r\n.@.\r\n...\r\n' > "$tmp/c.map"
# (0,0)-(2,0) may not cut the corners of (1,0): down, east twice, up = 4. The smoothing sees
# (1,1) from (0,0) across the corner and goes (0,0)-(1,1)-(2,0): 2 sqrt 2 = 0.7071 of it.
printf 'version 1\n1\tc.map\t3\t2\t0\t0\t2\t0\t4.00000000\n' > "$tmp/c.map.scen"
out="$("$zrdev" path bench --finder tile "$tmp/c.map" "$tmp/c.map.scen")" || fail "corner bench failed: $out"
[ "$(printf '%s\n' "$out" | grep -c '^finder: ')" = 1 ] || fail "--finder tile ran others: $out"
grep -qx '  cut corners (length below optimal): 1, lowest ratio 0.7071' <<< "$out" || fail "corner cut not reported: $out"
out="$("$zrdev" path bench --finder reference "$tmp/c.map" "$tmp/c.map.scen")"
grep -qx '  length/optimal: mean 1.0000, p95 1.0000, worst 1.0000' <<< "$out" || fail "reference on c: $out"

# Malformed files: exit 1, the file, the line and the problem.
bad() {
  local want="$1" map="$2" scen="$3" err rc
  set +e
  err="$("$zrdev" path bench "$map" "$scen" 2>&1 >/dev/null)"
  rc=$?
  set -e
  [ "$rc" = 1 ] || fail "expected exit 1 for '$want', got $rc: $err"
  [ "$err" = "$want" ] || fail "expected '$want', got '$err'"
}
cp "$tmp/a.map.scen" "$tmp/b.map.scen"
printf '0\ta.map\t7\t5\t0\t0\t6\t0\n' >> "$tmp/b.map.scen"
bad "zrdev path bench: $tmp/b.map.scen:8: expected 9 fields, found 8 (INVALIDFORMAT)" "$tmp/a.map" "$tmp/b.map.scen"
printf 'version 1\n0\ta.map\t7\t5\t0\t0\t7\t0\t7\n' > "$tmp/b.map.scen"
bad "zrdev path bench: $tmp/b.map.scen:2: goal x '7' is not a number from 0 to 6 (INVALIDFORMAT)" "$tmp/a.map" "$tmp/b.map.scen"
printf 'version 1\n0\ta.map\t7\t5\t0\t0\t6\t0\t-6\n' > "$tmp/b.map.scen"
bad "zrdev path bench: $tmp/b.map.scen:2: optimal length '-6' is not a number from 0 to 1e7 (INVALIDFORMAT)" "$tmp/a.map" "$tmp/b.map.scen"
printf 'version 1\n0\tc.map\t3\t2\t0\t0\t2\t0\t4\n' > "$tmp/b.map.scen"
bad "zrdev path bench: $tmp/b.map.scen:2: the query names a 3 x 2 map, the map is 7 x 5 (INVALIDFORMAT)" "$tmp/a.map" "$tmp/b.map.scen"
printf 'version 2\n' > "$tmp/b.map.scen"
bad "zrdev path bench: $tmp/b.map.scen:1: unsupported version '2' (INVALIDFORMAT)" "$tmp/a.map" "$tmp/b.map.scen"
printf 'type octile\nheight 2\nwidth 3\nmap\n.@.\n..\n' > "$tmp/b.map"
bad "zrdev path bench: $tmp/b.map:6: row 1 has 2 cells, expected 3 (INVALIDFORMAT)" "$tmp/b.map" "$tmp/c.map.scen"
printf 'type octile\nheight 2\nwidth 3\nmap\n.@.\n.x.\n' > "$tmp/b.map"
bad "zrdev path bench: $tmp/b.map:6: unknown terrain 'x' at column 1 (INVALIDFORMAT)" "$tmp/b.map" "$tmp/c.map.scen"
printf 'type octile\nheight 2\nwidth 3\nmap\n.@.\n...\n...\n' > "$tmp/b.map"
bad "zrdev path bench: $tmp/b.map:7: text after the last of 2 rows (INVALIDFORMAT)" "$tmp/b.map" "$tmp/c.map.scen"
printf 'type octile\nheight 0\nwidth 3\nmap\n' > "$tmp/b.map"
bad "zrdev path bench: $tmp/b.map:2: height '0' is not a number from 1 to 2044 (INVALIDFORMAT)" "$tmp/b.map" "$tmp/c.map.scen"
printf 'type octile\nheight 2\nmap\n.@.\n...\n' > "$tmp/b.map"
bad "zrdev path bench: $tmp/b.map:3: the header before \"map\" lacks the width line (INVALIDFORMAT)" "$tmp/b.map" "$tmp/c.map.scen"
bad "zrdev path bench: $tmp/none.map: no such file (FILENOTFOUND)" "$tmp/none.map" "$tmp/c.map.scen"

# Usage mistakes exit 2.
for args in "bench" "bench --finder fast $tmp/a.map $tmp/a.map.scen" "gen maze 4 4 1 $tmp/x.map" "gen caves 64 64 1 $tmp/x.map"; do
  set +e
  # shellcheck disable=SC2086
  "$zrdev" path $args 2>/dev/null
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "path $args: exit $rc, expected 2"
done

# Generated maps: the same seed writes the same files; every query is solved by the finders that
# have no budget to run out of on a map this small, and the textbook never beats the optimum.
for kind in maze rooms; do
  "$zrdev" path gen "$kind" 48 40 7 "$tmp/$kind.map" > /dev/null
  "$zrdev" path gen "$kind" 48 40 7 "$tmp/${kind}2.map" > /dev/null
  cmp -s "$tmp/$kind.map" "$tmp/${kind}2.map" || fail "$kind: the map differs between two runs"
  sed "s/${kind}2.map/$kind.map/" "$tmp/${kind}2.map.scen" | cmp -s "$tmp/$kind.map.scen" - || fail "$kind: the queries differ"
  grep -qx 'width 48' <<< "$(head -n 5 "$tmp/$kind.map")" || fail "$kind: header"
  n="$(($(wc -l < "$tmp/$kind.map.scen") - 1))"
  [ "$n" -gt 0 ] || fail "$kind: no queries"
  out="$("$zrdev" path bench "$tmp/$kind.map" "$tmp/$kind.map.scen")" || fail "$kind bench: $out"
  grep -qx "  solved: $n" <<< "$(block reference)" || fail "$kind reference: $(block reference)"
  grep -qx '  cut corners (length below optimal): 0' <<< "$(block reference)" || fail "$kind reference corners: $(block reference)"
  grep -qx "  solved: $n" <<< "$(block tile)" || fail "$kind tile: $(block tile)"
done

# path areas: the demo map's smart-finder areas at one pixel per tile are the committed
# "areas_ex.bmp" of its map folder (the path finder test window shows it); the same run twice
# writes the same picture. A missing map folder fails; usage mistakes exit 2.
repo="${2:-$(cd "$(dirname "$0")/../../.." && pwd)}"
map="games/Fordvale/Maps/Fordvale"
out="$("$zrdev" path areas --root "$repo/content" "$map" "$tmp/areas.bmp")" || fail "areas failed: $out"
grep -q ' areas of a 128 x 128 tile map$' <<< "$out" || fail "areas summary: $out"
cmp -s "$tmp/areas.bmp" "$repo/content/$map/areas_ex.bmp" || fail "areas_ex.bmp differs from what zrdev path areas writes"
[ "$(od -An -tu4 -j18 -N4 "$tmp/areas.bmp" | tr -d ' ')" = 128 ] || fail "areas picture width"
set +e
"$zrdev" path areas --root "$repo/content" "games/none" "$tmp/x.bmp" 2>/dev/null
rc=$?
set -e
[ "$rc" = 1 ] || fail "areas of a missing folder: exit $rc, expected 1"
for args in "areas" "areas --root $repo/content $map" "areas --fast $map $tmp/x.bmp"; do
  set +e
  # shellcheck disable=SC2086
  "$zrdev" path $args 2>/dev/null
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "path $args: exit $rc, expected 2"
done
