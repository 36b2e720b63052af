#!/usr/bin/env bash
# A folder goes through a pack and back member by member; a file goes through every container
# kind and level and back; damaged packs and containers are refused with the reason.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/tree/Data/Sub" "$tmp/tree/units"
printf 'alpha' > "$tmp/tree/Data/a.txt"
printf 'bravo' > "$tmp/tree/Data/Sub/b.txt"
: > "$tmp/tree/Data/Sub/empty.bin"
head -c 70000 /dev/urandom > "$tmp/tree/units/blob.bin"
for i in $(seq 1 120); do printf 'unit %d\n' "$i" > "$tmp/tree/units/u$i.ini"; done

"$zrdev" pack make "$tmp/tree" "$tmp/t.pak"
listing="$("$zrdev" pack ls "$tmp/t.pak")"
count="$(printf '%s\n' "$listing" | wc -l)"
[ "$count" -eq 124 ] || { echo "pack ls listed $count members" >&2; exit 1; }
grep -q '^ *5  DATA/A.TXT$' <<< "$listing" || { echo "pack ls gave: $listing" >&2; exit 1; }
grep -q '^ *0  DATA/SUB/EMPTY.BIN$' <<< "$listing" || { echo "empty member missing" >&2; exit 1; }

# Every file comes back byte for byte, whatever case the name is asked in. Each read is its own
# process, and a sanitizer build spends most of a process on starting and leaving: four run at
# a time.
cat_back() {
  local rel="${1#"$tmp/tree/"}" out
  out="$(mktemp "$tmp/out.XXXXXX")"
  "$zrdev" pack cat "$tmp/t.pak" "$rel" > "$out"
  cmp "$1" "$out"
  rm -f "$out"
}
export -f cat_back
export zrdev tmp
find "$tmp/tree" -type f -print0 | xargs -0 -n 1 -P 4 bash -c 'set -euo pipefail; cat_back "$1"' _
"$zrdev" pack cat "$tmp/t.pak" 'DATA\SUB\B.TXT' | grep -x bravo > /dev/null

if "$zrdev" pack cat "$tmp/t.pak" data/none.txt > /dev/null 2> "$tmp/err"; then exit 1; fi
grep -qx "zrdev pack cat: $tmp/t.pak: data/none.txt: no such member (FILENOTFOUND)" "$tmp/err"

# A cut pack, and a file that is no pack, are refused with the reason.
head -c 100 "$tmp/t.pak" > "$tmp/cut.pak"
if "$zrdev" pack ls "$tmp/cut.pak" > /dev/null 2> "$tmp/err"; then exit 1; fi
grep -q "^zrdev pack ls: $tmp/cut.pak: .*(cut short?) (EOF)$" "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
printf 'not a pack, but long enough to hold a header of forty bytes\n' > "$tmp/plain.pak"
if "$zrdev" pack ls "$tmp/plain.pak" > /dev/null 2> "$tmp/err"; then exit 1; fi
grep -qx "zrdev pack ls: $tmp/plain.pak: not a pack file (it does not start with the pack magic) (\"Unknown error\")" \
  "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }

# Member names ignore case and read "\" as a separator: a file named 'a\b.txt' beside a/b.txt
# would be the same member, and the message says so.
mkdir -p "$tmp/clash/a"
printf 'one' > "$tmp/clash/a/b.txt"
printf 'two' > "$tmp/clash/a\b.txt"
if "$zrdev" pack make "$tmp/clash" "$tmp/clash.pak" 2> "$tmp/err"; then exit 1; fi
grep -qF 'would both be the member A\B.TXT (member names ignore case, and "\" separates folders)' "$tmp/err" || {
  cat "$tmp/err" >&2; exit 1; }

# A pack listing ends with FILENOTFOUND after its last member: zrdev ls through a "Pack" mount
# lists the folder and succeeds; a folder with no members is no folder.
mkdir -p "$tmp/mroot"
cp "$tmp/t.pak" "$tmp/mroot/t.pak"
printf '[mount]\np/=Pack t.pak\n' > "$tmp/mroot/Config.ini"
out="$("$zrdev" ls --root "$tmp/mroot" --config Config.ini p/data)"
[ "$out" = "$(printf 'A.TXT\nSUB/')" ] || { echo "ls of a pack folder gave: $out" >&2; exit 1; }
if "$zrdev" ls --root "$tmp/mroot" --config Config.ini p/nothing > /dev/null 2> "$tmp/err"; then exit 1; fi
grep -qx "zrdev ls: p/nothing: no such folder (FILENOTFOUND)" "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }

# Containers: every level of both codes round-trips text-like and random data across blocks.
# The text (169 kB) spans two 128 kB blocks; the mixed file ends in a block that is mostly random.
seq 1 30000 > "$tmp/text.txt"
cat "$tmp/text.txt" "$tmp/tree/units/blob.bin" > "$tmp/mixed.bin"
for input in "$tmp/text.txt" "$tmp/mixed.bin"; do
  for opt in "--lzis --level 1" "--lzis --level 2" "--lzis --level 3" "--lzss --level 0xA1" "--lzss --level 0xB3" "--lzss --level 0xC5"; do
    # shellcheck disable=SC2086
    "$zrdev" lz pack $opt "$input" "$tmp/c.lz"
    "$zrdev" lz unpack "$tmp/c.lz" "$tmp/back.bin"
    cmp "$input" "$tmp/back.bin"
  done
done
"$zrdev" lz pack --lzis "$tmp/text.txt" "$tmp/c.lz"
[ "$(head -c 4 "$tmp/c.lz")" = LZIS ] || { echo "no LZIS tag" >&2; exit 1; }
[ "$(stat -c %s "$tmp/c.lz")" -lt "$(stat -c %s "$tmp/text.txt")" ] || { echo "text did not shrink" >&2; exit 1; }

# Mounted paths read containers transparently, as the program does.
mkdir -p "$tmp/root/Save"
"$zrdev" lz pack --lzis "$tmp/text.txt" "$tmp/root/Save/state.bin"
"$zrdev" cat --root "$tmp/root" save/STATE.BIN > "$tmp/cat.out"
cmp "$tmp/text.txt" "$tmp/cat.out"

# An empty file makes a container too.
: > "$tmp/empty"
"$zrdev" lz pack --lzss "$tmp/empty" "$tmp/e.lz"
"$zrdev" lz unpack "$tmp/e.lz" "$tmp/e.out"
[ ! -s "$tmp/e.out" ]

# A cut container and a plain file are refused.
head -c 16 "$tmp/c.lz" > "$tmp/cut.lz"
if "$zrdev" lz unpack "$tmp/cut.lz" "$tmp/x" 2> "$tmp/err"; then exit 1; fi
grep -qx "zrdev lz unpack: $tmp/cut.lz: damaged, or not an LZSS or LZIS container (INVALIDFORMAT)" "$tmp/err"
if "$zrdev" lz unpack "$tmp/text.txt" "$tmp/x" 2> "$tmp/err"; then exit 1; fi
grep -qx "zrdev lz unpack: $tmp/text.txt: damaged, or not an LZSS or LZIS container (INVALIDFORMAT)" "$tmp/err"
if "$zrdev" lz pack --lzis --level 4 "$tmp/text.txt" "$tmp/x" 2> "$tmp/err"; then exit 1; fi
grep -qx "zrdev lz pack: $tmp/x: no such level for this kind (BADPARAMS)" "$tmp/err"
echo ok
