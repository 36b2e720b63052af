#!/usr/bin/env bash
# zrdev script run compiles a file and runs it as a script thread: the trace, then the return
# value on a line of its own; latent waits advance the simulated clock. A compile error prints the
# message with its position and exits 1. zrdev script disasm prints the byte code.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

fail() { echo "$*" >&2; exit 1; }

printf '// int OUT\n{\n  int i; int s;\n  for (i = 0; i < 5; i += 1) { s += i; Write(i); Sleep(100); }\n  return s;\n}\n' > loop.zs
out="$("$zrdev" script run loop.zs)"
[ "$out" = "$(printf '01234\n10')" ] || fail "run loop.zs gave: '$out'"

printf '// str OUT\nstr s = "a"; int i; [ for (i = 0; i < 3; i += 1) s = s + i; ] Write(s); return s + "!";\n' > text.zs
out="$("$zrdev" script run text.zs)"
[ "$out" = "$(printf 'a012\na012!')" ] || fail "run text.zs gave: '$out'"

printf 'Write("x"); KillScript(); Write("y");' > kill.zs
out="$("$zrdev" script run kill.zs)"
[ "$out" = "$(printf 'x\naborted')" ] || fail "run kill.zs gave: '$out'"

printf 'int a = 1;\nWrite(a)\n  a = ;\n' > bad.zs
set +e
out="$("$zrdev" script run bad.zs)"
rc=$?
set -e
[ $rc -eq 1 ] || fail "a compile error exited $rc"
[ "$out" = "(3, 3): Semicolon not found after expression end." ] || fail "compile error gave: '$out'"

out="$("$zrdev" script disasm loop.zs)"
echo "$out" | grep -q "^130: LCALL" || fail "disasm lacks the latent call: $out"
echo "$out" | grep -qx "219: END" || fail "disasm lacks the final END: $out"

if "$zrdev" script run missing.zs > /dev/null; then fail "a missing file was accepted"; fi
