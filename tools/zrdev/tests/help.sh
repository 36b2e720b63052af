#!/usr/bin/env bash
# zrdev answers --help with its command list and refuses unknown commands.
set -euo pipefail
zrdev="$1"
"$zrdev" --help | grep -q "usage: zrdev"
"$zrdev" errors | grep -qx "ALLOCFAIL"
if "$zrdev" no-such-command 2>/dev/null; then
  echo "unknown command was accepted" >&2
  exit 1
fi
