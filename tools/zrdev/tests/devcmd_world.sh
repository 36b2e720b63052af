#!/usr/bin/env bash
# The developer commands that act on the running game, headless through --exec:
# - Spawn(0, 2) on the large demo map makes two rows of two axemen for the first player and none
#   for the second, at 55-unit steps from (2500, 1700); the small demo map has no room and
#   refuses.
# - ExportObjs and ExportTerrain write into the developer folder, and a map folder made of what
#   they wrote reads back (zrdev map info) with the objects the game had, the placed axeman
#   among them, and the terrain codes ShowFlatTerrain wrote.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "devcmd_world.sh: $*" >&2; exit 1; }

out="$("$zrdev" game run --data "$repo/content" --settings data/marchlands.xml --ticks 12 --exec 10 'Spawn(0, 2);' --objects 11)"
axemen="$(awk '$1 == "object" && $3 == "GAxeman" { print $5, $7, $8 }' <<< "$out" | sort)"
[ "$axemen" = "$(printf '1 2500 1700\n1 2500 1755\n1 2555 1700\n1 2555 1755')" ] || fail "spawned: $axemen"

out="$("$zrdev" game run --data "$repo/content" --ticks 12 --console --exec 10 'Spawn(1, 1);' --objects 11)"
grep -q "console: Spawn: the squares do not fit on this map" <<< "$out" || fail "no refusal on the small map: $out"
! grep -q " GAxeman " <<< "$out" || fail "the small map got axemen"

mkdir "$tmp/dev"
out="$("$zrdev" game run --data "$repo/content" --ticks 12 --console --dev-folder "$tmp/dev" \
       --exec 10 '_Place("GAxeman", 300, 300); ShowFlatTerrain(); ExportObjs(""); ExportTerrain("");' --objects 11)"
grep -q "console: ExportObjs: written to 'developer/exported.map.obj.xml'" <<< "$out" || fail "ExportObjs: $out"
grep -q "console: ExportTerrain: written to 'developer/exported.map.terrain.grid'" <<< "$out" || fail "ExportTerrain: $out"
map="$repo/content/games/Fordvale/Maps/Fordvale"
cp -r "$map" "$tmp/map"
cp "$tmp/dev/exported.map.obj.xml" "$tmp/map/map.obj.xml"
cp "$tmp/dev/exported.map.terrain.grid" "$tmp/map/terrain.terrain.grid"
info="$("$zrdev" map info --root "$repo/content" "$tmp/map")"
game="$(awk '$1 == "object" { print "class", $3 }' <<< "$out" | sort | uniq -c | awk '{ print $2, $3, $1 }')"
[ "$(grep '^class ' <<< "$info")" = "$game" ] || fail "the objects differ: $(diff <(grep '^class ' <<< "$info") <(echo "$game"))"
grep -qx "class GAxeman 1" <<< "$info" || fail "no axeman in the export: $info"
before="$("$zrdev" map info --root "$repo/content" "$map" | grep '^grid terrain')"
after="$(grep '^grid terrain' <<< "$info")"
[ "$before" != "$after" ] || fail "the exported terrain codes are the map's old ones"
echo "devcmd_world.sh: ok"
