#!/usr/bin/env bash
# zrdev ini get reads values through the INI reader: case-blind section and key names, trimmed
# values, comments cut off, the later of two equal sections; a missing key prints NOTFOUND and
# exits 1. FILE may be any path the user types, absolute or with "..".
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/root/data"
printf 'ignored=1\r\n[System] ;engine\r\n  LogFile =  zr.log  ; where the log goes\r\nEmpty=\r\n[system]\r\nLater=yes\r\n' \
  > "$tmp/root/data/Config.ini"

check() {
  local expected="$1"; shift
  local out
  out="$("$zrdev" ini get --root "$tmp/root" "$@")"
  [ "$out" = "$expected" ] || { echo "ini get $* gave: '$out', expected '$expected'" >&2; exit 1; }
}

check "zr.log" 'DATA\config.INI' SYSTEM logfile
check "" data/Config.ini System Empty
check "yes" data/Config.ini System later

# Without --root the current folder is mounted.
out="$(cd "$tmp/root" && "$zrdev" ini get data/config.ini system LOGFILE)"
[ "$out" = "zr.log" ] || { echo "from the current folder: $out" >&2; exit 1; }

for args in "data/Config.ini System Missing" "data/Config.ini NoSection LogFile" "data/Config.ini System ignored"; do
  set +e
  # shellcheck disable=SC2086
  out="$("$zrdev" ini get --root "$tmp/root" $args)"
  rc=$?
  set -e
  [ "$rc" = 1 ] && [ "$out" = "NOTFOUND" ] || { echo "ini get $args: rc $rc, '$out'" >&2; exit 1; }
done

# A missing file is a failure of the tool: the message names the file and the problem.
set +e
err="$("$zrdev" ini get --root "$tmp/root" data/none.ini System LogFile 2>&1 >/dev/null)"
rc=$?
set -e
[ "$rc" = 1 ] && [ "$err" = "zrdev ini get: data/none.ini: no such file (FILENOTFOUND)" ] || {
  echo "missing file: rc $rc, '$err'" >&2; exit 1; }

# A file typed as an absolute path, or reached with "..", is read where it is.
printf '[System]\nLogFile=elsewhere.log\n' > "$tmp/c.ini"
check "elsewhere.log" "$tmp/c.ini" System LogFile
check "elsewhere.log" ../C.INI system logfile
out="$(cd "$tmp/root/data" && "$zrdev" ini get ../../c.ini System LogFile)"
[ "$out" = "elsewhere.log" ] || { echo "../../c.ini from a sub-folder: $out" >&2; exit 1; }

# Bad usage.
if "$zrdev" ini get only-a-file 2>/dev/null; then echo "bad usage accepted" >&2; exit 1; fi
