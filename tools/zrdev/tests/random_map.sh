#!/usr/bin/env bash
# zrdev map noise writes one fractal noise grid as a grey picture with its draws and hash (the same
# hash on every machine); zrdev map random generates a map folder as a game does, and leaves no
# folder at all when a record is refused, its template is missing or a step of the generator is not
# there yet.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "random_map.sh: $*" >&2; exit 1; }

"$zrdev" map noise --size 64 --seed 4711 --octaves 3,4,0.75 "$tmp/noise.bmp" > "$tmp/out" 2> "$tmp/err" \
  || fail "noise failed: $(cat "$tmp/out" "$tmp/err")"
grep -q ": 5460 draws, hash 4a7448ab," "$tmp/out" || fail "unexpected noise line: $(cat "$tmp/out")"
[ "$(head -c 2 "$tmp/noise.bmp")" = BM ] || fail "no BMP written"
[ "$(stat -c %s "$tmp/noise.bmp")" = $((54 + 64 * 64 * 3)) ] || fail "the picture is not 64 x 64 grey"

for bad in "--size 100 --seed 1 --octaves 1,3,0.5" "--size 64 --seed 1 --octaves 11,3,0.5"; do
  # shellcheck disable=SC2086
  if "$zrdev" map noise $bad "$tmp/bad.bmp" 2> "$tmp/err"; then fail "accepted: $bad"; fi
  grep -q "(BADPARAMS)" "$tmp/err" || fail "no BADPARAMS for $bad: $(cat "$tmp/err")"
done
[ ! -e "$tmp/bad.bmp" ] || fail "a refused grid wrote a picture"

# The race point step is not built yet: the generation gets past the template and stops there,
# and OUT never appears.
if "$zrdev" map random --root "$repo/content" --template data/RandomMap/Continent.rm.xml --seed 5 --size 8192 \
     --players 3 "$tmp/map" > "$tmp/out" 2> "$tmp/err"; then
  fail "generation without a race point step succeeded"
fi
grep -q '^stage template ' "$tmp/out" || fail "no time line: $(cat "$tmp/out")"
grep -q '^stage race points ' "$tmp/out" || fail "the template step failed: $(cat "$tmp/out" "$tmp/err")"
grep -q 'Not implemented yet' "$tmp/err" || fail "no message: $(cat "$tmp/err")"
[ ! -e "$tmp/map" ] || fail "a failed generation left its folder"
[ -z "$(ls "$tmp" | grep '^map\.tmp' || true)" ] || fail "a temporary folder was left"

# A template that is not there ends the generation at its first step.
if "$zrdev" map random --root "$repo/content" --template data/RandomMap/hills.rm.xml --seed 5 --size 8192 \
     "$tmp/map" > "$tmp/out" 2> "$tmp/err"; then
  fail "a missing template was accepted"
fi
grep -q '^stage template ' "$tmp/out" || fail "no time line: $(cat "$tmp/out")"
grep -q '^stage race points ' "$tmp/out" && fail "went on without a template"
[ ! -e "$tmp/map" ] || fail "a failed generation left its folder"

# A record the generator refuses never reaches it.
if "$zrdev" map random --root "$repo/content" --template x.rm.xml --seed 5 --size 10000 "$tmp/map" > "$tmp/out" 2> "$tmp/err"; then
  fail "size 10000 accepted"
fi
grep -q "(BADPARAMS)" "$tmp/err" || fail "no BADPARAMS for size 10000: $(cat "$tmp/err")"
[ ! -e "$tmp/map" ] || fail "a refused record left a folder"
echo "random_map.sh: ok"
