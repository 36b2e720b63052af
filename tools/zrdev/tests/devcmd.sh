#!/usr/bin/env bash
# zrdev devcmd list prints the 109 developer commands in their fixed order with their signatures;
# a developer command through --exec writes its file only into the folder --dev-folder names, and
# refuses without it.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "devcmd.sh: $*" >&2; exit 1; }

list="$("$zrdev" devcmd list)"
[ "$(wc -l <<< "$list")" = 109 ] || fail "devcmd list gave $(wc -l <<< "$list") lines"
[ "$(head -n 1 <<< "$list")" = '  0 AppendFile "void, str file, str string"' ] || fail "first: $(head -n 1 <<< "$list")"
[ "$(tail -n 1 <<< "$list")" = '108 _DbgSel "void"' ] || fail "last: $(tail -n 1 <<< "$list")"
grep -q '^ 20 DumpObj "void" latent$' <<< "$list" || fail "DumpObj is not latent"

out="$("$zrdev" game run --data "$repo/content" --ticks 22 --console --dev-folder "$tmp/dev" \
       --exec 20 'Desync()' --exec 21 'AppendFile("../escape.txt", "x")')"
grep -q "console: Desync: written to 'developer/desync_test.txt'" <<< "$out" || fail "no Desync line: $out"
grep -q '^\[SEEDS\]' "$tmp/dev/desync_test.txt" || fail "the report has no seeds"
grep -q "console: AppendFile: '../escape.txt' is not a plain file name" <<< "$out" || fail "AppendFile took a path"
[ ! -e "$tmp/escape.txt" ] || fail "AppendFile wrote outside the folder"

out="$("$zrdev" game run --data "$repo/content" --ticks 21 --console --exec 20 'Desync()')"
grep -q "console: Desync: the developer switch is off" <<< "$out" || fail "Desync ran without the switch: $out"
[ ! -e "$repo/content/developer" ] || fail "a developer folder appeared in the content"
# The latent DumpObj takes its state off the stack: without a desktop to show its chooser on,
# the statement goes on after it at once.
out="$("$zrdev" game run --data "$repo/content" --ticks 22 --console --exec 20 'int a; a = 7; DumpObj(); pr(a);')"
grep -q "console: 7" <<< "$out" || fail "DumpObj broke its statement: $out"
echo "devcmd.sh: ok"
