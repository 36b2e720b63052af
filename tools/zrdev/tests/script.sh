#!/usr/bin/env bash
# zrdev script run compiles a file and runs it as a script thread: the trace, then the return
# value on a line of its own; latent waits advance the simulated clock. A compile error prints the
# message at its place in the file (FILE:LINE:COLUMN) on standard error and exits 1. An interpreter error ends its slice, not the thread.
# zrdev script disasm prints the byte code.
set -euo pipefail
zrdev="$1"
repo="$2"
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
out="$("$zrdev" script run bad.zs 2>&1)"
rc=$?
set -e
[ $rc -eq 1 ] || fail "a compile error exited $rc"
[ "$out" = "bad.zs:3:3: Semicolon not found after expression end." ] || fail "compile error gave: '$out'"

out="$("$zrdev" script disasm loop.zs)"
grep -q "^130: LCALL" <<< "$out" || fail "disasm lacks the latent call: $out"
grep -qx "219: END" <<< "$out" || fail "disasm lacks the final END: $out"

# An interpreter error ends only its slice: an atomic section past the instruction limit prints the
# warning on a line of its own, and the script goes on with its next slice to its end.
printf '// int OUT\nint i; int s;\n[ for (i = 0; i < 100000; i += 1) s += i; ]\nWrite("done " + s);\nreturn s;\n' > atomic.zs
out="$("$zrdev" script run atomic.zs 2> err)"
expected="$(printf 'WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!\ndone 704982704\n704982704')"
[ "$out" = "$expected" ] || fail "run atomic.zs gave: '$out'"
grep -qx "zrdev script run: atomic.zs: line 3: an atomic section ran past the instruction limit and was broken off (INSTR_LIMITS); the script goes on with its next slice" err ||
  fail "atomic.zs said: $(cat err)"

# The shipped example runs as the README shows.
out="$("$zrdev" script run "$repo/content/data/scripts/examples/hello.zs")"
[ "$(printf '%s\n' "$out" | head -n 1)" = "Hello from a script thread" ] || fail "hello.zs gave: '$out'"
[ "$(printf '%s\n' "$out" | tail -n 1)" = 55 ] || fail "hello.zs returned: '$out'"
# A class script takes parameters: the refusal names the file and points to the example.
set +e
"$zrdev" script run "$repo/content/data/scripts/classes/attack.zs" > /dev/null 2> err
rc=$?
set -e
[ $rc -eq 2 ] || fail "a script with parameters exited $rc"
grep -q "^zrdev script run: $repo/content/data/scripts/classes/attack.zs: the script must take no parameters.*examples/hello.zs" err ||
  fail "a script with parameters said: $(cat err)"

# The file is the user's choice: absolute paths and ".." reach it.
mkdir sub
[ "$(cd sub && "$zrdev" script run ../kill.zs)" = "$(printf 'x\naborted')" ] || fail "run ../kill.zs failed"
[ "$("$zrdev" script run "$tmp/kill.zs")" = "$(printf 'x\naborted')" ] || fail "run of an absolute path failed"

if "$zrdev" script run missing.zs > /dev/null 2> err; then fail "a missing file was accepted"; fi
grep -qx "zrdev script run: missing.zs: no such file (FILENOTFOUND)" err || fail "missing file said: $(cat err)"
