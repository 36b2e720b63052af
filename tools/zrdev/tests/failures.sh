#!/usr/bin/env bash
# The failure paths of zrdev and zr, end to end: each row runs one command on damaged input and
# wants its exit code and one line of stderr that holds every expected word (the file as typed,
# the tick, class or line where there is one, and the error name in parentheses).
set -euo pipefail
zrdev="$1"
zr="$(dirname "$1")/zr"
repo="$2"
content="$repo/content"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
# The user's folders (logs, install record, the single-instance lock) stay in the scratch folder.
export XDG_DATA_HOME="$tmp/user/data" XDG_CONFIG_HOME="$tmp/user/config" XDG_RUNTIME_DIR="$tmp/user/run"
mkdir -p "$XDG_RUNTIME_DIR"
failures=0

# row RC "WORD ~ WORD ..." COMMAND...: the command exits RC and one line of its stderr holds
# every word.
row() {
  local want="$1" words="$2"
  shift 2
  local rc=0
  "$@" > out.txt 2> err.txt < /dev/null || rc=$?
  local problem=""
  [ "$rc" = "$want" ] || problem="exit $rc, not $want"
  if [ -z "$problem" ]; then
    local lines word
    lines="$(cat err.txt)"
    IFS='~' read -ra list <<< "$words"
    for word in "${list[@]}"; do
      word="$(sed 's/^ *//; s/ *$//' <<< "$word")"
      lines="$(grep -F -- "$word" <<< "$lines" || true)"
    done
    [ -n "$lines" ] || problem="no line of stderr holds all of: $words"
  fi
  if [ -n "$problem" ]; then
    echo "failures.sh: $* -- $problem; stderr:" >&2
    sed 's/^/  /' err.txt | head -n 20 >&2
    failures=$((failures + 1))
  fi
}

# shadow DIR PATH: DIR holds links to the content's entries, with real folders along PATH so that
# the file PATH can be replaced.
shadow() {
  local dst="$1" rel="$2" src="$content" head entry
  mkdir -p "$dst"
  while :; do
    head="${rel%%/*}"
    for entry in "$src"/*; do [ "$(basename "$entry")" = "$head" ] || ln -s "$entry" "$dst/"; done
    [ "$head" = "$rel" ] && break
    src="$src/$head" dst="$dst/$head" rel="${rel#*/}"
    mkdir -p "$dst"
  done
}

game=("$zrdev" game run --data "$content")

# Saving: a target whose folder is missing or that is a folder, a tick after the end.
row 1 "/nonexistent/dir/x.sav ~ tick 2 ~ (PATHNOTFOUND)" "${game[@]}" --ticks 3 --save-at 2 /nonexistent/dir/x.sav
row 1 "$tmp: ~ folder ~ (ACCESSDENIED)" "${game[@]}" --ticks 3 --save-at 2 "$tmp"
row 2 "--save-at 5 ~ --ticks 3" "${game[@]}" --ticks 3 --save-at 5 "$tmp/late.sav"
[ ! -e "$tmp/late.sav" ] || { echo "failures.sh: a refused save was written" >&2; failures=$((failures + 1)); }

# Loading: a missing saved game, a folder, one whose game folder is gone.
row 1 "$tmp/missing.sav ~ no such saved game ~ (FILENOTFOUND)" "${game[@]}" --ticks 3 --load "$tmp/missing.sav"
row 1 "$tmp ~ (ACCESSDENIED)" "${game[@]}" --ticks 3 --load "$tmp"
"${game[@]}" --ticks 2 --save-at 2 "$tmp/good.sav" > /dev/null
"$zrdev" lz unpack "$tmp/good.sav" "$tmp/good.raw"
# A data folder without the game the file was saved in: every entry of the data but its games.
mkdir -p "$tmp/moved/games"
for entry in "$content"/*; do [ "$(basename "$entry")" = games ] || ln -s "$entry" "$tmp/moved/"; done
row 1 "$tmp/good.sav ~ cannot load ~ games/Fordvale ~ (MAPNOTTHESAME)" "$zrdev" game run --data "$tmp/moved" --ticks 4 --load "$tmp/good.sav"
# Bytes changed or cut off: the check value refuses the file before anything is read.
LC_ALL=C sed 's|games/Fordvale|games/Fordvalx|' "$tmp/good.raw" > "$tmp/edited.sav"
row 1 "$tmp/edited.sav ~ cannot load ~ check value ~ (BADFILEFORMAT)" "${game[@]}" --ticks 4 --load "$tmp/edited.sav"
head -c 100 "$tmp/good.raw" > "$tmp/cut.sav"
row 1 "$tmp/cut.sav ~ cannot load ~ check value ~ (BADFILEFORMAT)" "${game[@]}" --ticks 4 --load "$tmp/cut.sav"

# Settings: a missing file under the name typed, and one that is no XML.
row 1 "nope.xml ~ no such settings file ~ (FILENOTFOUND)" "${game[@]}" --ticks 3 --settings nope.xml
row 1 "/tmp/nope/nope.xml ~ (FILENOTFOUND)" "${game[@]}" --ticks 3 --settings /tmp/nope/nope.xml
shadow badsettings data/settings.xml
printf '<settings>\n<game name="games/Fordvale" type="single"\n' > badsettings/data/settings.xml
row 1 "data/settings.xml ~ line 2 ~ (EXPAT_" "$zrdev" game run --data badsettings --ticks 3

# A map whose description is no XML.
shadow badmap games/Fordvale/Maps/Fordvale/map.xml
printf '<map name="Fordvale">\n<size x=\n' > badmap/games/Fordvale/Maps/Fordvale/map.xml
row 1 "map.xml ~ line 2 ~ (EXPAT_" "$zrdev" game run --data badmap --ticks 3

# Config.ini a folder or binary: the game does not start.
shadow cfgdir Config.ini
mkdir cfgdir/Config.ini
row 1 "Config.ini ~ cannot be read ~ (" "$zrdev" game run --data cfgdir --ticks 3
shadow cfgbin Config.ini
printf '[system]\n\0\1\2\3' > cfgbin/Config.ini
row 1 "Config.ini ~ not a text file ~ (INVALIDFORMAT)" "$zrdev" game run --data cfgbin --ticks 3

# A behaviour script that does not compile: the game plays on without it, and the run fails.
shadow badscript data/scripts/classes/unit_life.zs
printf '// void, Obj This\nint x = ;\n' > badscript/data/scripts/classes/unit_life.zs
row 1 "data/scripts/classes/unit_life.zs:2:9: ~ behaviour script of class Unit does not compile" \
  "$zrdev" game run --data badscript --ticks 3
row 1 "data/scripts/classes/unit_life.zs:2:9: ~ behaviour script of class Unit does not compile" \
  "$zrdev" classes check --root badscript data/classes

# Windows without a display, unless a number of frames is given.
row 1 "no display found" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 "$zrdev" ui gallery
row 1 "no display found" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 "$zrdev" ui shell
# The program likewise: it ends at once instead of waiting in a main menu nobody sees, and prints
# no "window:" line; a driver asked for by name goes on (the dummy one, as every test runs it).
row 1 "zr: no display found" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 "$zr" "$content"
if grep -q "^window:" out.txt; then
  echo "failures.sh: zr printed a window without a display: $(cat out.txt)" >&2
  failures=$((failures + 1))
fi

# Config.ini that is no regular file (a FIFO would wait for a writer for ever, a link to nothing
# or a device): refused at once, named with what it is, by zrdev and by the program alike.
shadow cfgfifo Config.ini
mkfifo cfgfifo/Config.ini
shadow cfglink Config.ini
ln -s "$tmp/nothing-here" cfglink/Config.ini
shadow cfgdev Config.ini
ln -s /dev/null cfgdev/Config.ini
for kind in "cfgfifo:a FIFO:ACCESSDENIED" "cfglink:a symbolic link to nothing:FILENOTFOUND" \
  "cfgdev:a device:ACCESSDENIED" "cfgdir:a folder:ACCESSDENIED"; do
  IFS=: read -r folder what name <<< "$kind"
  row 1 "Config.ini ~ cannot be read: not a regular file but $what ~ ($name)" \
    timeout 20 "$zrdev" game run --data "$folder" --ticks 3
  row 1 "Config.ini ~ cannot be read: not a regular file but $what ~ ($name)" \
    env SDL_VIDEODRIVER=dummy timeout 20 "$zr" --game --ticks 2 "$folder"
done

# The program: a missing data folder, Config.ini a folder, binary or with lines it passes over,
# a behaviour script that does not compile.
export SDL_VIDEODRIVER=dummy
row 1 "/tmp/nonexistent-$$ ~ no such folder ~ (PATHNOTFOUND)" "$zr" "/tmp/nonexistent-$$"
row 1 "Config.ini ~ cannot be read ~ (" "$zr" --game --ticks 2 cfgdir
row 1 "Config.ini ~ not a text file ~ (INVALIDFORMAT)" "$zr" --game --ticks 2 cfgbin
shadow cfgjunk Config.ini
{ cat "$content/Config.ini"; echo "this is no key"; printf 'Long='; head -c 300000 /dev/zero | tr '\0' x; echo; } \
  > cfgjunk/Config.ini
row 0 "Config.ini: line ~ \"this is no key\" is neither ~ (INVALIDFORMAT)" "$zr" --game --ticks 2 cfgjunk
row 0 "Config.ini: line ~ a value of 300000 characters ~ (INVALIDFORMAT)" "$zr" --game --ticks 2 cfgjunk
row 0 "Config.ini: line ~ \"this is no key\" is neither ~ (INVALIDFORMAT)" "$zrdev" game run --data cfgjunk --ticks 2
row 1 "data/scripts/classes/unit_life.zs:2:9: ~ behaviour script of class Unit does not compile" "$zr" --game --ticks 2 badscript
row 1 "data/settings.xml ~ the game cannot start ~ line 2 ~ (EXPAT_" "$zr" --game --ticks 2 badsettings
row 1 "data/settings.xml ~ the game cannot start ~ map.xml ~ line 2 ~ (EXPAT_" "$zr" --game --ticks 2 badmap

[ "$failures" = 0 ] || { echo "failures.sh: $failures rows failed" >&2; exit 1; }
echo ok
