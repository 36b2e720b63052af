#!/usr/bin/env bash
# Saved-game storage when things go wrong: a put that fails leaves the block file as it was (a
# replaced file keeps its old bytes, a new name leaves no empty file, a block file made for the
# put goes again); a 70-level tree written by put or pool make lists and reads back, and the one
# depth limit refuses the same depth on writing and reading; an empty file goes to standard
# output cleanly; pool make refuses a bad unit without leaving a file; removing a folder that is
# not empty says so.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "storage_failures.sh: $*" >&2; exit 1; }
cd "$tmp"

# ---- a failed put keeps the old content -----------------------------------------------------------
# 16-byte blocks hold a tree of at most five levels: 100000 bytes do not fit, 5000 do.
head -c 5000 /dev/urandom > small.bin
head -c 100000 /dev/urandom > large.bin
"$zrdev" bfhp put --block-size 16 s.bfhp keep.bin small.bin
if "$zrdev" bfhp put s.bfhp keep.bin large.bin 2> err; then fail "a put too large for the file succeeded"; fi
grep -qx "zrdev bfhp put: s.bfhp: keep.bin: the block file has no room for it; the old content is kept (ALLOCFAIL)" err ||
  fail "failed replacing put said: $(cat err)"
"$zrdev" bfhp get s.bfhp keep.bin kept.bin
cmp small.bin kept.bin || fail "the failed put changed the old bytes"
[ "$("$zrdev" bfhp ls s.bfhp)" = "      5000  keep.bin" ] || fail "listing after the failed put: $("$zrdev" bfhp ls s.bfhp)"
# A new name, in new folders, leaves nothing behind.
if "$zrdev" bfhp put s.bfhp new/deeper/big.bin large.bin 2> err; then fail "a new too-large put succeeded"; fi
grep -q "new/deeper/big.bin: the block file has no room for it; nothing was added (ALLOCFAIL)$" err ||
  fail "failed new put said: $(cat err)"
[ "$("$zrdev" bfhp ls s.bfhp)" = "      5000  keep.bin" ] || fail "a failed put left: $("$zrdev" bfhp ls s.bfhp)"
# The file is whole afterwards: a put that fits still works.
"$zrdev" bfhp put s.bfhp keep.bin small.bin
# A block file made by a put that fails is removed again; a missing input file makes none.
if "$zrdev" bfhp put --block-size 16 fresh.bfhp big.bin large.bin 2> /dev/null; then fail "fresh put succeeded"; fi
[ ! -e fresh.bfhp ] || fail "a failed put left a new block file"
if "$zrdev" bfhp put other.bfhp x.bin missing.bin 2> err; then fail "a missing input was accepted"; fi
grep -qx "zrdev bfhp put: missing.bin: no such file (FILENOTFOUND)" err || fail "missing input said: $(cat err)"
[ ! -e other.bfhp ] || fail "a put of a missing file made a block file"

# ---- an empty file to standard output ---------------------------------------------------------------
: > empty.bin
"$zrdev" bfhp put s.bfhp empty.bin empty.bin
"$zrdev" bfhp get s.bfhp empty.bin > out.bin 2> err
[ ! -s out.bin ] && [ ! -s err ] || fail "empty get wrote '$(cat out.bin)' and said '$(cat err)'"

# ---- removing a folder ----------------------------------------------------------------------------
"$zrdev" bfhp put s.bfhp dir/a.txt small.bin
if "$zrdev" bfhp rm s.bfhp dir 2> err; then fail "removed a folder that is not empty"; fi
grep -qx "zrdev bfhp rm: s.bfhp: dir: the folder is not empty; remove its files first (\"Unknown error\")" err ||
  fail "rm of a full folder said: $(cat err)"
if "$zrdev" bfhp rm s.bfhp nothing 2> err; then fail "removed nothing"; fi
grep -qx "zrdev bfhp rm: s.bfhp: nothing: no such file or folder (NOTFOUND)" err || fail "rm of nothing said: $(cat err)"
if "$zrdev" bfhp put s.bfhp dir small.bin 2> err; then fail "a put over a folder succeeded"; fi
grep -qx "zrdev bfhp put: s.bfhp: dir: is a folder (\"Unknown error\")" err || fail "put over a folder said: $(cat err)"
"$zrdev" bfhp rm s.bfhp dir/a.txt
"$zrdev" bfhp rm s.bfhp dir
[ "$("$zrdev" bfhp ls s.bfhp)" = "$(printf '      5000  keep.bin\n         0  empty.bin')" ] || fail "after rm: $("$zrdev" bfhp ls s.bfhp)"

# ---- deep trees: one limit for writing and reading --------------------------------------------------
path_of() { local n="$1" p=""; for ((i = 1; i <= n; i++)); do p+="d$i/"; done; printf '%s' "$p"; }
deep="$(path_of 70)f.txt"
"$zrdev" bfhp put deep.bfhp "$deep" small.bin
"$zrdev" bfhp ls deep.bfhp > listing
[ "$(wc -l < listing)" -eq 71 ] && tail -n 1 listing | grep -x "      5000  $deep" > /dev/null || fail "70-level listing: $(tail -n 2 listing)"
"$zrdev" bfhp get deep.bfhp "$deep" back.bin
cmp small.bin back.bin
mkdir -p "tree/$(path_of 70)"
cp small.bin "tree/$deep"
"$zrdev" pool make deep.pool tree
mkdir root && mv deep.pool root/ && printf '[mount]\npool/=HPFS deep.pool\n' > root/Config.ini
"$zrdev" cat --root root --config Config.ini "pool/$deep" > back.bin
cmp small.bin back.bin
# 256 names in a path are the most, 257 are refused, by put and by pool make alike.
"$zrdev" bfhp put limit.bfhp "$(path_of 255)f.txt" small.bin
[ "$("$zrdev" bfhp ls limit.bfhp | wc -l)" -eq 256 ] || fail "a 256-name path does not list"
if "$zrdev" bfhp put limit.bfhp "$(path_of 256)f.txt" small.bin 2> err; then fail "a 257-name path was written"; fi
grep -q ": folders nest deeper than the tool's limit of 256 names in a path (BADPARAMS)$" err || fail "257 names: $(cat err)"
mkdir -p "limit/$(path_of 256)"
if "$zrdev" pool make limit.pool limit 2> err; then fail "pool make wrote a 257-level tree"; fi
grep -q ": folders nest deeper than the tool's limit of 256 names in a path (BADPARAMS)$" err || fail "pool make: $(cat err)"
[ ! -e limit.pool ] || fail "a failed pool make left its file"

# ---- pool make refuses a bad unit and leaves no file ------------------------------------------------
for unit in 0 1048577 x; do
  if "$zrdev" pool make --unit "$unit" unit.pool 2> err; then fail "unit $unit accepted"; fi
  grep -qx "zrdev pool make: --unit $unit: the unit is 1 to 1048576 bytes (BADPARAMS)" err || fail "unit $unit: $(cat err)"
  [ ! -e unit.pool ] || fail "unit $unit left a file"
done
# A failure keeps an existing OUT as it was.
"$zrdev" pool make --unit 1 unit.pool
before="$(cksum < unit.pool)"
if "$zrdev" pool make unit.pool no-such-folder 2> err; then fail "a missing folder was accepted"; fi
grep -qx "zrdev pool make: no-such-folder: no such folder (PATHNOTFOUND)" err || fail "missing folder: $(cat err)"
[ "$(cksum < unit.pool)" = "$before" ] || fail "a failed pool make changed the old file"
echo ok
