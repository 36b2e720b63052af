#!/usr/bin/env bash
# zrdev answers --help with its command list, every command answers --help with its own usage
# (exit 0, nothing else done), unknown commands are refused, and zrdev errors lists every group
# of error names.
set -euo pipefail
zrdev="$1"
fail() { echo "help.sh: $*" >&2; exit 1; }
# The list is read whole first: grep -q stops reading early, which would cut the tool's output.
help="$("$zrdev" --help)"
grep -q "usage: zrdev" <<< "$help" || fail "no usage from --help"
for cmd in errors ls cat config ini pack lz bfhp pool script classes gfx art image font ui map path game view sound; do
  out="$("$zrdev" "$cmd" --help)" || fail "$cmd --help failed"
  case "$out" in "usage: zrdev $cmd"*) ;; *) fail "$cmd --help gave: $out" ;; esac
  grep -q "^  $cmd" <<< "$help" || fail "--help does not list $cmd"
done
# --help after a subcommand and its arguments is still the usage, never a file name.
for args in "script run --help" "script disasm x.zs --help" "pack ls --help" "map info --help" \
            "classes check --help" "ls --root . --help" "game run --ticks 3 --help" "ui gallery -h"; do
  read -ra words <<< "$args"
  out="$("$zrdev" "${words[@]}")" || fail "$args failed"
  case "$out" in "usage: zrdev ${words[0]}"*) ;; *) fail "$args gave: $out" ;; esac
done
# The game's help names every option.
game="$("$zrdev" game --help)"
for option in --data --settings --ticks --save-at --load --hashes --objects --peer --slot --port --key-file \
              --orders --fault-at --forge-at --nack-scale; do
  grep -q -- "$option" <<< "$game" || fail "game --help lacks $option"
done
[ "$("$zrdev" ls -h | head -n 1)" = "usage: zrdev ls [--root DIR] [--config FILE] PATH" ] || fail "ls -h gave: $("$zrdev" ls -h)"
if "$zrdev" no-such-command 2>/dev/null; then fail "unknown command was accepted"; fi

# Every group, each headed by its name, and the names of each.
groups="$("$zrdev" errors | grep '^\[')"
expected='[core]
[FILE]
[HASHINI]
[POOL]
[XML]
[BMP files]
[pack files]
[compressed files]
[text tables]
[object model]
[scripts]
[script tokens]
[script classes]
[sound]'
[ "$groups" = "$expected" ] || fail "errors lists the groups: $groups"
for name in ALLOCFAIL NOMOREFILES PFBADMODE NOSUCHBITLENGTHS KeyTextIsAlreadyInTheTable HANDLENOTFREE INSTR_LIMITS \
            STACK_BOUNDS UNKNOWNCHAR '"Loop in inheritance tree"' SOUNDFAIL AUDIO_BADWAVE BMPBADTYPE BMP_BADFILEFORMAT \
            NOBMPFILE; do
  "$zrdev" errors | grep -xF "$name" > /dev/null || fail "errors lacks $name"
done
echo ok
