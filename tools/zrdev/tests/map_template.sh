#!/usr/bin/env bash
# zrdev map template draws each shipped random-map template as the generator takes it for a fixed
# seed: the picture's hash, the slots' strongholds and the draws are the same on every machine.
# Bad sizes and missing or unreadable templates fail without a picture.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "map_template.sh: $*" >&2; exit 1; }

# template, arguments, then the lines expected in the output.
check() {
  local file="$1" args="$2"
  shift 2
  # shellcheck disable=SC2086
  "$zrdev" map template --root "$repo/content" "data/RandomMap/$file" $args "$tmp/t.bmp" > "$tmp/out" 2> "$tmp/err" \
    || fail "$file failed: $(cat "$tmp/out" "$tmp/err")"
  local line
  for line in "$@"; do
    grep -qxF "$line" "$tmp/out" || fail "$file $args: no line '$line' in: $(cat "$tmp/out")"
  done
  [ "$(head -c 2 "$tmp/t.bmp")" = BM ] || fail "$file: no BMP written"
  [ "$(stat -c %s "$tmp/t.bmp")" = $((54 + 512 * 512 * 3)) ] || fail "$file: the picture is not 512 x 512"
}

check Continent.rm.xml "--size 16384 --seed 7 --teams 1,2,3,4" \
  "picture 1 of 1 taken: data/RandomMap/continent.bmp" \
  "slot 1: team 1, stronghold 2 at 12896, 3424" \
  "slot 2: team 2, stronghold 5 at 3744, 12704" \
  "slot 3: team 3, stronghold 6 at 12544, 12960" \
  "slot 4: team 4, stronghold 1 at 3584, 3424" \
  "largest danger 0.232629" \
  "20427 draws, 6 ridges, picture hash 5673bf0d, written to $tmp/t.bmp"

# Mates on neighbouring islands, the other team across the sea.
check Isles.rm.xml "--size 32768 --seed 11 --teams 1,1,2,2" \
  "picture 1 of 1 taken: data/RandomMap/isles.bmp" \
  "slot 1: team 1, stronghold 7 at 8384, 27648" \
  "slot 2: team 1, stronghold 8 at 24512, 27776" \
  "slot 3: team 2, stronghold 1 at 24640, 5440" \
  "slot 4: team 2, stronghold 0 at 8128, 5504" \
  "largest danger 0.412538" \
  "18059 draws, 4 ridges, picture hash c18a2c65, written to $tmp/t.bmp"

# A folder of pictures: the shuffle chose one of two.
check Highlands.rm.xml "--size 8192 --seed 3" \
  "picture 1 of 2 taken: data/RandomMap/highlands/lakes.bmp" \
  "slot 1: team 1, stronghold 0 at 6496, 1552" \
  "slot 2: team 2, stronghold 5 at 1536, 6624" \
  "largest danger 0.144345" \
  "3797 draws, 2 ridges, picture hash b40866b1, written to $tmp/t.bmp"

# An empty slot between two players keeps its place.
check Continent.rm.xml "--size 8192 --seed 1 --teams 2,-1,0" "slot 2: empty"

rm -f "$tmp/t.bmp"
if "$zrdev" map template --root "$repo/content" data/RandomMap/Continent.rm.xml --size 10000 --seed 1 "$tmp/t.bmp" \
     2> "$tmp/err"; then fail "size 10000 accepted"; fi
grep -q "(BADPARAMS)" "$tmp/err" || fail "no BADPARAMS for size 10000: $(cat "$tmp/err")"
if "$zrdev" map template --root "$repo/content" data/RandomMap/None.rm.xml --size 8192 --seed 1 "$tmp/t.bmp" \
     2> "$tmp/err"; then fail "a missing template was accepted"; fi
# Too many players for the template's strongholds: no picture fits.
if "$zrdev" map template --root "$repo/content" data/RandomMap/Highlands.rm.xml --size 8192 --seed 1 \
     --teams 1,2,3,4,5,6,7,8 "$tmp/t.bmp" 2> "$tmp/err"; then fail "eight players on six strongholds"; fi
grep -q "(INVALIDFORMAT)" "$tmp/err" || fail "no INVALIDFORMAT for eight players: $(cat "$tmp/err")"
[ ! -e "$tmp/t.bmp" ] || fail "a failed run wrote a picture"
if "$zrdev" map template data/RandomMap/Continent.rm.xml --seed 1 "$tmp/t.bmp" 2> "$tmp/err"; then fail "no --size accepted"; fi
# Numbers the template cannot take refuse it: one line with the file, the attribute and the reason.
mkdir -p "$tmp/root/data/RandomMap"
cp "$repo/content/data/RandomMap/continent.bmp" "$tmp/root/data/RandomMap/"
for bad in 'amp="inf"|amp="inf" is not a finite number' 'amp="nan"|amp="nan" is not a finite number' \
           'amp="1e38"|amp="1e38" is not in -2..2' 'number-octs="2147483647"|number-octs="2147483647" is not in 0..13' \
           'first-oct="2147483647"|first-oct="2147483647" is not in 0..12'; do
  attr="${bad%%|*}" words="${bad#*|}"
  sed "s/<distortion [^>]*>/<distortion $attr persist=\"0.5\" number-octs=\"1\"\/>/" \
    "$repo/content/data/RandomMap/Continent.rm.xml" > "$tmp/root/data/RandomMap/Bad.rm.xml"
  [ "$attr" = "${attr#number-octs}" ] || sed -i 's/ number-octs="1"//' "$tmp/root/data/RandomMap/Bad.rm.xml"
  rc=0
  "$zrdev" map template --root "$tmp/root" data/RandomMap/Bad.rm.xml --size 8192 --seed 1 "$tmp/t.bmp" > /dev/null 2> "$tmp/err" || rc=$?
  [ "$rc" = 1 ] || fail "$attr: exit $rc, not 1"
  [ "$(wc -l < "$tmp/err")" = 1 ] || fail "$attr: not one line: $(cat "$tmp/err")"
  grep -qF "zrdev map template: data/RandomMap/Bad.rm.xml: <distortion> $words (OUTOFRANGE)" "$tmp/err" ||
    fail "$attr: unexpected refusal: $(cat "$tmp/err")"
  [ ! -e "$tmp/t.bmp" ] || fail "$attr: a refused template wrote a picture"
done
echo "map_template.sh: ok"
