#!/usr/bin/env bash
# The example outputs written in README.md and docs/*.md are what the commands print today. Every
# fenced "console" block holds commands ("$ zrdev ..." or "$ build/release/zrdev ...", run from
# the top of the clone with the zrdev under test) and, after each, the lines its output must hold,
# in that order (other lines may come between them).
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "docs_examples.sh: $*" >&2; exit 1; }

# Splits every console block into numbered command files (cmd.N) and expected-output files (want.N).
n=0
for page in "$repo/README.md" "$repo"/docs/*.md; do
  awk -v dir="$tmp" -v page="${page#$repo/}" -v start="$n" '
    BEGIN { n = start }
    /^```console/ { inside = 1; next }
    inside && /^```/ { inside = 0; next }
    inside && /^\$ / { n++; print substr($0, 3) > (dir "/cmd." n); print page > (dir "/page." n);
                       printf "" > (dir "/want." n); next }
    inside && n > start { print > (dir "/want." n) }
    END { print n > (dir "/count") }' "$page"
  n="$(cat "$tmp/count")"
done
[ "$n" -gt 0 ] || fail "no console examples found"

cd "$repo"
for i in $(seq 1 "$n"); do
  cmd="$(cat "$tmp/cmd.$i")"
  page="$(cat "$tmp/page.$i")"
  case "$cmd" in
    zrdev\ *) args="${cmd#zrdev }" ;;
    build/release/zrdev\ *) args="${cmd#build/release/zrdev }" ;;
    *) fail "$page: only zrdev commands can be checked: $cmd" ;;
  esac
  # The examples are plain words: no quoting, globbing or substitution to interpret.
  [[ "$args" =~ ^[A-Za-z0-9_./,=:\ -]*$ ]] || fail "$page: the example has characters this check does not take: $cmd"
  read -r -a argv <<< "$args"
  rc=0
  "$zrdev" "${argv[@]}" > "$tmp/out.$i" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$tmp/out.$i" >&2; fail "$page: '$cmd' exited $rc"; }
  # Each wanted line in order.
  if ! awk -v wantfile="$tmp/want.$i" '
            BEGIN { while ((getline line < wantfile) > 0) want[++w] = line }
            k < w && $0 == want[k + 1] { k++ }
            END { exit k < w }' "$tmp/out.$i"; then
    echo "--- wanted (in order)" >&2; cat "$tmp/want.$i" >&2
    echo "--- printed" >&2; tail -n 40 "$tmp/out.$i" >&2
    fail "$page: '$cmd' does not print what the page shows"
  fi
done
echo "docs_examples.sh: $n examples as documented"
