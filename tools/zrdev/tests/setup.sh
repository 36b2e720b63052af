#!/usr/bin/env bash
# zrdev setup show: the demo's set-up catalogues and default game description, the scenario pack
# made from the demo game, a folder whose templates are broken or nameless, and usage mistakes.
set -euo pipefail
zrdev="$1"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "setup.sh: $*" >&2; exit 1; }

out="$("$zrdev" setup show --root "$src/content" --clock 1000)"
for line in "  1 Elimination            Elimination" "    option 40       40 minutes" \
    "  Continent        data/RandomMap/Continent.rm.xml          max players 4" \
    "  Highlands        data/RandomMap/Highlands.rm.xml          max players 6" \
    "  Fordvale                 Scenarios/Fordvale" "check 397c0009 (computed 397c0009)" \
    "  000: 09 00 7c 39 00 00 00 00 00 00 00 00 00 00 00 00" "Random map: Continent" "World pop: Normal"; do
    grep -qxF -- "$line" <<< "$out" || fail "missing: $line"
done
# The default description is the same bytes on every run with the same clock.
[ "$out" = "$("$zrdev" setup show --root "$src/content" --clock 1000)" ] || fail "two runs differ"

# The scenario pack matches the demo game folder it is made from.
bash "$src/tools/make_scenario_packs.sh" "$zrdev" --check > "$tmp/packs.txt" || fail "$(cat "$tmp/packs.txt")"

# Templates that do not parse or have no name are left out; the rest are listed.
mkdir -p "$tmp/data/RandomMap" "$tmp/data/GameScripts"
printf '<map-template name="Good"><limit map-size="small" max-players="3"/></map-template>' > "$tmp/data/RandomMap/Good.rm.xml"
printf '<map-template name="Bad"><limit' > "$tmp/data/RandomMap/Bad.rm.xml"
printf '<map-template><limit map-size="small" max-players="3"/></map-template>' > "$tmp/data/RandomMap/Nameless.rm.xml"
printf '// x\n' > "$tmp/data/GameScripts/03 Hold The Hill.ZS"
out="$(ZR_DEBUG_OUTPUT=1 "$zrdev" setup show --root "$tmp" 2> "$tmp/err.txt")"
grep -qxF "  03 Hold the hill         Hold the hill" <<< "$out" || fail "script name: $out"
grep -qF "  Good             data/RandomMap/Good.rm.xml" <<< "$out" || fail "good template missing"
grep -qF "Bad.rm.xml" <<< "$out" && fail "a broken template is listed"
grep -qF "Nameless" <<< "$out" && fail "a nameless template is listed"
grep -qF "Could not parse random map xml data/RandomMap/Bad.rm.xml" "$tmp/err.txt" || fail "no log line for Bad"
grep -qF "Can't open game Config file: data/zrConst.ini" "$tmp/err.txt" || fail "no log line for the constants"

# Usage mistakes.
set +e
"$zrdev" setup > /dev/null 2>&1; [ $? -eq 2 ] || fail "no subcommand: not 2"
"$zrdev" setup show --clock x > /dev/null 2>&1; [ $? -eq 2 ] || fail "bad clock: not 2"
"$zrdev" setup show --bogus > /dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option: not 2"
echo ok
