#!/usr/bin/env bash
# zrdev actions check loads a keyboard shortcut table and lists it in action order, or says why the
# whole file was refused. The demo's table binds all 27 editor actions.
set -euo pipefail
zrdev="$1"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

out="$("$zrdev" actions check --root "$src/content" data/zrAction.xml)"
grep -qx "actions: data/zrAction.xml, 27 shortcuts" <<< "$(head -n 1 <<< "$out")" || { echo "demo table: $out" >&2; exit 1; }
for a in undo redo brushminus brushplus toolprev toolnext toolup tooldown tool1 tool2 tool3 tool4 tool5 tool6 \
         tool7 tool8 tool9 tool10 tooldefault delobjects objprops togglewnd nextwnd prevwnd compilescript yes no; do
    [ "$(echo "$out" | grep -c " $a\$")" = 1 ] || { echo "demo table: '$a' not bound once" >&2; echo "$out" >&2; exit 1; }
done

# Keys as characters, decimal virtual keys and names; modifiers in a fixed order.
cat > "$tmp/keys.xml" <<'XML'
<table><shortcut key="f1" alt="on" shift="1" ctrl="YES" action="no"/><shortcut key="65" action="Redo"/>
<shortcut key="q" action="undo"/><shortcut key="255" action="yes"/></table>
XML
expected="actions: $tmp/keys.xml, 4 shortcuts
  'q'                  undo
  vk 65                redo
  vk 255               yes
  ctrl+alt+shift+f1    no"
out="$("$zrdev" actions check "$tmp/keys.xml")"
[ "$out" = "$expected" ] || { echo "listing:"; echo "$out"; echo "expected:"; echo "$expected"; exit 1; } >&2

fails() {
    local text="$1" want="$2" err rc
    printf '%s' "$text" > "$tmp/bad.xml"
    set +e
    err="$("$zrdev" actions check "$tmp/bad.xml" 2>&1 >/dev/null)"
    rc=$?
    set -e
    [ "$rc" = 1 ] && [[ "$err" == "zrdev actions check: $tmp/bad.xml: "*"("$want")" ]] || {
        echo "$text: rc $rc, '$err' (wanted $want)" >&2; exit 1; }
}
fails '<table><shortcut key="f1" action="tool0"/></table>' ACT_UNKNOWN_ACTION
fails '<table><shortcut key="f1" action="tool11"/></table>' ACT_UNKNOWN_ACTION
fails '<table><shortcut key="f12" action="undo"/></table>' ACT_UNKNOWN_KEY
fails '<table><shortcut key="F1" action="undo"/><shortcut key="f1" action="redo"/></table>' ACT_ALREADY_USED_SHORTCUT
fails '<table><shortcut key="f1" action="undo"/>' 'EXPAT_*'

set +e
err="$("$zrdev" actions check --root "$tmp" none.xml 2>&1 >/dev/null)"
rc=$?
set -e
[ "$rc" = 1 ] && [ "$err" = "zrdev actions check: none.xml: no such file (FILENOTFOUND)" ] || { echo "missing: rc $rc, '$err'" >&2; exit 1; }
set +e
"$zrdev" actions list x > /dev/null 2>&1
rc=$?
set -e
[ "$rc" = 2 ] || { echo "usage mistake: rc $rc" >&2; exit 1; }
echo "actions: ok"
