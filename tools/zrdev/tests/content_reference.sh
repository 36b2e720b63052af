#!/usr/bin/env bash
# docs/modding.md stays current: its reference part (everything after the marker line) is what
# zrdev content reference prints for the shipped content -- the class properties, orders, script
# functions and game constants of the program's own tables.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

page="$repo/docs/modding.md"
marker='<!-- zrdev content reference -->'
grep -qxF "$marker" "$page" || { echo "content_reference.sh: $page has no line '$marker'" >&2; exit 1; }
sed "1,/^$marker\$/d" "$page" > "$tmp/page"
"$zrdev" content reference "$repo/content" > "$tmp/now"
if ! diff -u "$tmp/page" "$tmp/now" > "$tmp/diff"; then
  echo "content_reference.sh: the reference of docs/modding.md is not current; run" \
       "'zrdev content reference content' and put its output below the marker:" >&2
  head -20 "$tmp/diff" >&2
  exit 1
fi
echo "content_reference.sh: ok"
