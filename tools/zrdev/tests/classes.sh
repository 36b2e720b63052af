#!/usr/bin/env bash
# zrdev classes check loads script class folders the way a game does: the demo classes load
# without a single message, the fixture chain completes from its parents (and fails on its
# behaviour script that does not compile), and each broken fixture folder fails with its error
# name and the loader's message.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "$*" >&2; exit 1; }

# The demo content: every class loads, nothing is logged.
"$zrdev" classes check --root "$repo/content" data/classes > "$tmp/out" 2> "$tmp/err" \
  || fail "demo classes failed: $(cat "$tmp/out" "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "demo classes logged: $(cat "$tmp/err")"
grep -qx '53 classes loaded' "$tmp/out" || fail "demo class count: $(tail -1 "$tmp/out")"
grep -qx 'alias Labourer = Worker' "$tmp/out" || fail "demo alias missing"
for cls in Unit Worker Military Soldier Ranged Archer House DefItemHolder BaseTownhall GTownhall RTownhall \
           BaseVillage GVillage Tower Barracks Townhall Village RVillage Outpost BaseShipyard Barrack RBarracks \
           Catapult Gate GShipyard RShipyard GAxeman; do
  grep -qx "class $cls" "$tmp/out" || fail "demo class $cls missing"
done

# With the English table the shown names are translated; without it they stay keys.
grep -qxF '  display_name = "house"' "$tmp/out" || fail "untranslated name missing"
"$zrdev" classes check --root "$repo/content" --lang english data/classes > "$tmp/out" 2> "$tmp/err" \
  || fail "demo classes with English failed: $(cat "$tmp/out" "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "demo classes with English logged: $(cat "$tmp/err")"
sed -n '/^class House$/,/^$/p' "$tmp/out" > "$tmp/house"
grep -qxF '  display_name = "Cottage"' "$tmp/house" || fail "House not translated: $(cat "$tmp/house")"
grep -qxF '  display_name_plural = "Cottages"' "$tmp/house" || fail "House plural not translated"
# Every demo class that has a display name shows it translated, none as its key.
for pair in Barracks:Barracks Tower:Watchtower BaseTownhall:"Town Hall" GTownhall:"Green Town Hall" \
            RTownhall:"Red Town Hall" BaseVillage:Village DefItemHolder:"Supply Chest" Worker:Worker GAxeman:Axeman; do
  sed -n "/^class ${pair%%:*}\$/,/^\$/p" "$tmp/out" | grep -xF "  display_name = \"${pair#*:}\"" > /dev/null \
    || fail "${pair%%:*} not translated: $(sed -n "/^class ${pair%%:*}\$/,/^\$/p" "$tmp/out" | grep display_name)"
done
# The editor copies an item holder with Ctrl as it copies units and buildings.
sed -n '/^class DefItemHolder$/,/^$/p' "$tmp/out" | grep -xF '  can_be_cloned = 1' > /dev/null \
  || fail "DefItemHolder cannot be cloned: $(sed -n '/^class DefItemHolder$/,/^$/p' "$tmp/out")"
[ ! -e "$repo/content/logs" ] || fail "checking wrote logs into the content"

# The fixture: a three-level chain completed from its parents. Its behaviour script that does not
# compile is dropped from the class, named with its line, and fails the check.
fixtures="$repo/tests/fixtures/classes"
rc=0
"$zrdev" classes check --root "$fixtures" good > "$tmp/out" 2> "$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "fixture: exit $rc: $(cat "$tmp/out")"
grep -q "^scripts/broken.zs:2:[0-9]*: .* (the behaviour script of class Bowman does not compile)$" "$tmp/err" \
  || fail "fixture: the broken behaviour script was not named: $(cat "$tmp/err")"
sed -n '/^class Bowman$/,/^$/p' "$tmp/out" > "$tmp/bowman"
for line in '  parent = Walker (depth 2)' '  maxhealth = 100' '  speed = 0' '  range = 12' '  snapdistance = 4' \
            '  interface = 0x30' '  speciality = 0x2' '  damage_type = 0' '  sound anim6 = swing' \
            '  verify attack -> scripts/attack_ok.zs' '  behavior scripts/behave2.zs'; do
  grep -qxF "$line" "$tmp/bowman" || fail "Bowman lacks '$line'"
done
# Walker silenced animation 5 (slot 4) for itself and Bowman.
! grep -q '^  sound anim5 ' "$tmp/bowman" || fail "Bowman inherited a silenced sound"
grep -qF "Invalid attack type in class definition for Slash" "$tmp/err" || fail "no damage_type message"
grep -qF "Unrecognized tag in script class: <bogus>" "$tmp/err" || fail "no unknown tag message"

# Broken folders: exit 1, the error name, the message naming the file or class.
check_broken() {
  local folder="$1" error="$2" message="$3"
  set +e
  "$zrdev" classes check --root "$fixtures" "$folder" > "$tmp/out" 2> "$tmp/err"
  local rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$folder: exit $rc"
  grep -qxF "error: $error" "$tmp/out" || fail "$folder: $(cat "$tmp/out")"
  grep -qF "$message" "$tmp/err" || fail "$folder: no '$message' in $(cat "$tmp/err")"
}
check_broken loop '"Loop in inheritance tree"' 'derives from itself.'
check_broken noid INVALIDFORMAT 'Script class in file noid/NoId.sc.xml has no name'
check_broken nocpp INVALIDFORMAT 'Script class NoCpp in file nocpp/NoCpp.sc.xml has no CPP class specified'
check_broken badparent '"Invalid parent"' 'Undefined class specified for parent of class Orphan'
check_broken badmethod '"Error in script"' 'Load of script class from file badmethod/Escape.sc.xml failed'

# A file that is not XML at all.
mkdir -p "$tmp/root/c"
printf '<class id="X" cpp_class="CZRMapObj">' > "$tmp/root/c/X.sc.xml"
set +e
"$zrdev" classes check --root "$tmp/root" c > "$tmp/out" 2> "$tmp/err"
rc=$?
set -e
[ "$rc" = 1 ] && grep -qx 'error: EXPAT_NO_ELEMENTS' "$tmp/out" || fail "unclosed file: rc $rc, $(cat "$tmp/out")"
grep -qF 'CZRScriptClass::AddClass failed for X.sc.xml' "$tmp/err" || fail "unclosed file: $(cat "$tmp/err")"

# Usage errors exit 2.
set +e
"$zrdev" classes check > /dev/null 2>&1
rc=$?
set -e
[ "$rc" = 2 ] || fail "usage: exit $rc"
echo ok
