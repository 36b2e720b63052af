#!/usr/bin/env bash
# zrdev ls and cat reach files through the mounts: mixed-case and backslash names find lower-case
# files, listings are sorted with folders marked, and failures print the error name.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/root/menuini" "$tmp/root/Data/empty"
printf '[Error]\nTitle=Oops\n' > "$tmp/root/menuini/transerr.ini"
printf 'b' > "$tmp/root/Data/b.txt"
printf 'a' > "$tmp/root/Data/A.txt"
printf 'outside' > "$tmp/secret.txt"

out="$("$zrdev" cat --root "$tmp/root" 'MenuIni\TransErr.ini')"
[ "$out" = $'[Error]\nTitle=Oops' ] || { echo "cat gave: $out" >&2; exit 1; }

# Without --root the current folder is mounted.
out="$(cd "$tmp/root" && "$zrdev" cat 'MENUINI/transerr.INI')"
[ "$out" = $'[Error]\nTitle=Oops' ] || { echo "cat from the current folder gave: $out" >&2; exit 1; }

# Binary bytes pass unchanged.
head -c 200000 /dev/urandom > "$tmp/root/blob.bin"
"$zrdev" cat --root "$tmp/root" BLOB.BIN > "$tmp/blob.out"
cmp "$tmp/root/blob.bin" "$tmp/blob.out"

listing="$("$zrdev" ls --root "$tmp/root" 'data\')"
expected=$'A.txt\nb.txt\nempty/'
[ "$listing" = "$expected" ] || { echo "ls gave: $listing" >&2; exit 1; }

listing="$("$zrdev" ls --root "$tmp/root" '')"
expected=$'blob.bin\nData/\nmenuini/'
[ "$listing" = "$expected" ] || { echo "ls of the root gave: $listing" >&2; exit 1; }

# An empty folder lists nothing and succeeds.
[ -z "$("$zrdev" ls --root "$tmp/root" data/EMPTY)" ]

expect_fail() {
  local name="$1"; shift
  local err
  if err="$("$zrdev" "$@" 2>&1 >/dev/null)"; then
    echo "zrdev $* succeeded" >&2; exit 1
  fi
  [ "$err" = "$name" ] || { echo "zrdev $* printed '$err', not $name" >&2; exit 1; }
}
expect_fail FILENOTFOUND cat --root "$tmp/root" menuini/none.ini
expect_fail PATHNOTFOUND cat --root "$tmp/root" nowhere/x.ini
expect_fail PATHNOTFOUND ls --root "$tmp/root" nowhere
expect_fail ACCESSDENIED cat --root "$tmp/root" ../secret.txt
expect_fail ACCESSDENIED cat --root "$tmp/root" /etc/passwd
expect_fail ACCESSDENIED cat --root "$tmp/root" 'c:\secret.txt'
expect_fail ACCESSDENIED ls --root "$tmp/root" ..
expect_fail ACCESSDENIED cat --root "$tmp/root" Data

# Usage errors exit with 2.
set +e
"$zrdev" cat --root 2>/dev/null; [ $? -eq 2 ] || { echo "cat --root without a folder was accepted" >&2; exit 1; }
"$zrdev" ls a b 2>/dev/null; [ $? -eq 2 ] || { echo "ls with two paths was accepted" >&2; exit 1; }
exit 0
