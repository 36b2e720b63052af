#!/usr/bin/env bash
# zrdev ls and cat reach files through the mounts: mixed-case and backslash names find lower-case
# files, listings are sorted with folders marked, paths typed outside the root are reached
# directly, and failures say what failed and why.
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

# Failures name what was asked for and the problem, with the error name in parentheses.
expect_fail() {
  local name="$1" words="$2"; shift 2
  local err
  if err="$("$zrdev" "$@" 2>&1 >/dev/null)"; then
    echo "zrdev $* succeeded" >&2; exit 1
  fi
  case "$err" in
    "zrdev $1: "*": $words ($name)") ;;
    *) echo "zrdev $* printed '$err', not '$words ($name)'" >&2; exit 1 ;;
  esac
}
expect_fail FILENOTFOUND "no such file" cat --root "$tmp/root" menuini/none.ini
expect_fail PATHNOTFOUND "no such folder" cat --root "$tmp/root" nowhere/x.ini
expect_fail PATHNOTFOUND "no such folder" ls --root "$tmp/root" nowhere
expect_fail ACCESSDENIED 'refused: ":" (a drive letter) has no meaning in a name here' cat --root "$tmp/root" 'c:\secret.txt'
expect_fail ACCESSDENIED "is a folder, not a file" cat --root "$tmp/root" Data
expect_fail PATHNOTFOUND "--root names no folder" ls --root "$tmp/nowhere" data

# Paths typed on the command line are the user's own choice: one that leaves the root, by ".."
# or as an absolute path, is reached directly, as --root itself is.
[ "$("$zrdev" cat --root "$tmp/root" ../secret.txt)" = outside ] || { echo "cat ../secret.txt failed" >&2; exit 1; }
[ "$("$zrdev" cat --root "$tmp/root" 'data\..\..\SECRET.TXT')" = outside ] || { echo "cat with \\.. failed" >&2; exit 1; }
[ "$("$zrdev" cat "$tmp/secret.txt")" = outside ] || { echo "cat of an absolute path failed" >&2; exit 1; }
[ "$("$zrdev" ls --root "$tmp/root" ..)" = "$(printf 'blob.out\nroot/\nsecret.txt')" ] || {
  echo "ls .. gave: $("$zrdev" ls --root "$tmp/root" ..)" >&2; exit 1; }
[ "$("$zrdev" ls "$tmp/root/Data")" = "$(printf 'A.txt\nb.txt\nempty/')" ] || { echo "ls of an absolute folder failed" >&2; exit 1; }
# Inside the folder reached, names still resolve without case.
[ "$("$zrdev" cat "$tmp/root/menuini/TRANSERR.INI")" = $'[Error]\nTitle=Oops' ] || { echo "absolute path, mixed case" >&2; exit 1; }
expect_fail FILENOTFOUND "no such file" cat "$tmp/root/menuini/none.ini"
expect_fail PATHNOTFOUND "no such folder" cat "$tmp/nowhere/x.ini"

# Names that come from data stay below the root: a configuration's mount of "../x" is refused,
# and the message says so.
printf '[mount]\nx/=Pack ../outside.pak\n' > "$tmp/root/Out.ini"
: > "$tmp/outside.pak"
expect_fail ACCESSDENIED "a mount names a file outside the root (refused in data)" ls --root "$tmp/root" --config Out.ini x/

# Usage errors exit with 2.
set +e
"$zrdev" cat --root 2>/dev/null; [ $? -eq 2 ] || { echo "cat --root without a folder was accepted" >&2; exit 1; }
"$zrdev" ls a b 2>/dev/null; [ $? -eq 2 ] || { echo "ls with two paths was accepted" >&2; exit 1; }
exit 0
