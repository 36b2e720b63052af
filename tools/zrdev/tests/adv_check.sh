#!/usr/bin/env bash
# zrdev adv check: the adventure integrity test without a window. Each fixture adventure with a
# golden report gives it, twice alike (the area fixture: every area fault reported once); a pack
# made of the area fixture gives the same report and is left as it was; on the fixture with a
# broken object file the only area line is the parse warning; the demo adventure passes; a pack
# that cannot be opened and a usage mistake exit 2.
set -euo pipefail
zrdev="$1"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "adv_check.sh: $*" >&2; exit 1; }

# Runs the check; the output goes to $tmp/$1, the exit code is echoed.
check() {
    local out="$1"
    shift
    local rc=0
    "$zrdev" adv check --root "$src/content" "$@" > "$tmp/$out" 2> "$tmp/$out.err" || rc=$?
    echo "$rc"
}

# Every fixture adventure with a golden report beside it (tests/fixtures/NAME.golden for the
# folder tests/fixtures/NAME): that report, the exit code its count asks for, and the same again
# on a second run.
for golden in "$src"/tests/fixtures/adv_integrity_*.golden; do
    name="$(basename "$golden" .golden)"
    errors="$(tail -n 1 "$golden" | awk '{ print $1 }')"
    want=0
    [ "$errors" = 0 ] || want=1
    [ "$(check "$name" "$src/tests/fixtures/$name")" = "$want" ] ||
        fail "$name did not exit $want: $(cat "$tmp/$name" "$tmp/$name.err")"
    diff -u "$golden" "$tmp/$name" || fail "$name's report differs from $golden"
    [ "$(check "$name.again" "$src/tests/fixtures/$name")" = "$want" ] || fail "$name: the second run did not exit $want"
    cmp -s "$tmp/$name" "$tmp/$name.again" || fail "$name: a second run gave another report"
done

fixture="$src/tests/fixtures/adv_integrity_areas"

# The same adventure as a pack: the same report, and the pack is not touched.
(cd "$fixture" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r f; do
    "$zrdev" bfhp put "$tmp/areas.bfhp" "$f" "$fixture/$f" > /dev/null
done
before="$(cksum < "$tmp/areas.bfhp")"
[ "$(check pack "$tmp/areas.bfhp")" = 1 ] || fail "the pack did not exit 1: $(cat "$tmp/pack" "$tmp/pack.err")"
diff -u "$src/tests/fixtures/adv_integrity_areas.golden" "$tmp/pack" || fail "the pack's report differs from the folder's"
[ "$(cksum < "$tmp/areas.bfhp")" = "$before" ] || fail "the check changed the pack"

# One unreadable object file: one warning and no other area line at all.
[ "$(check broken "$src/tests/fixtures/adv_integrity_broken")" = 1 ] || fail "the broken fixture did not exit 1"
areas="$(grep -c '\[Area\]' "$tmp/broken" || true)"
[ "$areas" = 1 ] || fail "the broken fixture gave $areas area lines: $(cat "$tmp/broken")"
grep -qx "Warning: \[Area\] unable to parse areas in map 'Broken': EXPAT_UNCLOSED_TOKEN  \[EXPAT_UNCLOSED_TOKEN\]" "$tmp/broken" ||
    fail "no parse warning for the broken map: $(cat "$tmp/broken")"
for map in First Broken Last; do
    grep -qx "Testing map '$map'" "$tmp/broken" || fail "map $map was not tested: $(cat "$tmp/broken")"
done

# The demo adventure passes.
[ "$(check demo "$src/content/adventures/Lanternvale.bfhp")" = 0 ] || fail "the demo adventure did not pass: $(cat "$tmp/demo")"
[ "$(tail -n 1 "$tmp/demo")" = "    0 error(s) found" ] || fail "the demo adventure's summary: $(cat "$tmp/demo")"

# Packs that cannot be opened, and usage mistakes.
printf 'not a pack' > "$tmp/text.bfhp"
for bad in "$tmp/missing.bfhp" "$tmp/text.bfhp"; do
    [ "$(check bad "$bad")" = 2 ] || fail "$bad did not exit 2"
    grep -q "cannot open the pack" "$tmp/bad.err" || fail "$bad: $(cat "$tmp/bad.err")"
done
[ "$(check usage)" = 2 ] || fail "a missing argument did not exit 2"
[ "$(check usage2 verify "$fixture")" = 2 ] || fail "an unknown subcommand did not exit 2"
echo "adv check: golden report, pack untouched, broken map file, demo adventure and failures checked"
