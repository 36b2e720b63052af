#!/usr/bin/env bash
# zrdev sound make writes the same bytes for the same description (WAVE or Ogg by the output's
# ending) and refuses bad descriptions; zrdev art make --check passes on the shipped sounds,
# rewrites what differs and fails when a made file was changed; zrdev sound play plays a file to
# its end through SDL's disk driver, stays silent with "Sound" 0, and refuses what cannot load;
# it plays a sound entity of the shipped content as the game resolves it, refusing an unknown
# name; zrdev sound scroll moves a view over the demo game from the forest to the river, and
# the ambience's loop follows it, and the run ends once the device has taken sound from the mixer.
# Outputs are matched from variables: under pipefail, "grep -q" leaving a pipe early would fail
# the writer with SIGPIPE.
set -euo pipefail
zrdev="$1"
zrdev_abs="$(cd "$(dirname "$zrdev")" && pwd)/$(basename "$zrdev")"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

cat > "$tmp/beep.txt" <<'SRC'
sound rate=22050 channels=1 length=0.25 serial=5
tone wave=square freq=440,660 at=0 length=0.25 amp=0.3
noise seed=9 filter=bandpass cutoff=900 at=0.1 length=0.1 amp=0.2
SRC
"$zrdev" sound make "$tmp/beep.txt" "$tmp/a.ogg" > /dev/null
"$zrdev" sound make "$tmp/beep.txt" "$tmp/b.ogg" > /dev/null
"$zrdev" sound make "$tmp/beep.txt" "$tmp/a.WAV" > /dev/null
cmp "$tmp/a.ogg" "$tmp/b.ogg" || fail "two makes of one description differ"
[ "$(head -c 4 "$tmp/a.ogg")" = "OggS" ] || fail "no Ogg page"
[ "$(head -c 4 "$tmp/a.WAV")" = "RIFF" ] || fail "no RIFF header"
[ "$(stat -c %s "$tmp/a.WAV")" = $((44 + 2 * 5513)) ] || fail "WAVE size"

set +e
printf 'sound rate=44100 channels=3 length=1\n' > "$tmp/bad.txt"
out="$("$zrdev" sound make "$tmp/bad.txt" "$tmp/bad.ogg" 2>&1)"
[ $? = 1 ] || fail "a bad description must fail"
grep -q "line 1: bad channels=3" <<< "$out" || fail "no line number: $out"
"$zrdev" sound make "$tmp/beep.txt" "$tmp/x.mp3" 2> /dev/null
[ $? = 1 ] || fail "an unknown output ending must fail"
"$zrdev" sound make "$tmp/beep.txt" 2> /dev/null
[ $? = 2 ] || fail "usage exit code"
set -e

# The shipped sounds are what their sources make: checked on a root holding the sounds and their
# sources alone, where the other kinds of art have nothing made to compare (the whole content,
# images, terrain and movies too, is art.sh's).
mkdir -p "$tmp/shipped/sound"
cp -r "$repo/content/sound/src" "$tmp/shipped/sound/"
for made in $(sed -n 's/.* out=\([^ ]*\).*/\1/p' "$repo/content/sound/src"/*.txt); do
  mkdir -p "$tmp/shipped/$(dirname "$made")"
  cp "$repo/content/$made" "$tmp/shipped/$made"
done
"$zrdev" art make --root "$tmp/shipped" --check > "$tmp/content.txt" || true
grep -q "28 sounds checked, 0 differ" "$tmp/content.txt" || fail "the sounds differ: $(grep sound "$tmp/content.txt")"

mkdir -p "$tmp/root/sound/src"
cp "$repo/content/sound/src/click.txt" "$tmp/root/sound/src/"
out="$("$zrdev" art make --root "$tmp/root")"
grep -q "wrote: sounds/ui/click.wav" <<< "$out" || fail "not written: $out"
cmp "$tmp/root/sounds/ui/click.wav" "$repo/content/sounds/ui/click.wav" || fail "remade click differs"
out="$("$zrdev" art make --root "$tmp/root" --check)"
grep -q "1 sounds checked, 0 differ" <<< "$out" || fail "not unchanged: $out"
printf 'x' >> "$tmp/root/sounds/ui/click.wav"
set +e
"$zrdev" art make --root "$tmp/root" --check > "$tmp/check.txt" 2>&1
[ $? = 1 ] || fail "--check must fail on a changed file"
grep -q "differs: sounds/ui/click.wav (from sound/src/click.txt)" "$tmp/check.txt" || fail "not named: $(cat "$tmp/check.txt")"
printf 'sound rate=8000 channels=1 length=0.1 out=../escape.wav\n' > "$tmp/root/sound/src/x.txt"
"$zrdev" art make --root "$tmp/root" > /dev/null 2>&1
[ $? = 1 ] || fail "an out= above the root must fail"
[ ! -e "$tmp/escape.wav" ] || fail "wrote above the root"
set -e

# Playing through SDL's disk driver writes the mixed frames to a file.
out="$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/out.raw" "$zrdev" sound play --root "$tmp" a.ogg)"
grep -q "a.ogg: 0.25 s, 22050 Hz, 1 channel" <<< "$out" || fail "no description: $out"
grep -q "played to its end" <<< "$out" || fail "did not end: $out"
[ "$(stat -c %s "$tmp/out.raw")" -ge $((4 * 11025)) ] || fail "too little output"
[ "$(tr -d '\0' < "$tmp/out.raw" | head -c 100 | wc -c)" -gt 0 ] || fail "only silence was written"

printf '[SoundConfig]\nSound=0\n' > "$tmp/Config.ini"
out="$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/off.raw" "$zrdev" sound play --root "$tmp" a.WAV)"
grep -q "sound is off" <<< "$out" || fail "Sound=0 must keep it silent: $out"
[ ! -e "$tmp/off.raw" ] || fail "a device was opened with Sound=0"

set +e
cp "$tmp/a.ogg" "$tmp/a.wave"
for bad in none.ogg a.wave; do
  out="$(SDL_AUDIODRIVER=dummy "$zrdev" sound play --root "$tmp" "$bad" 2>&1)"
  [ $? = 1 ] || fail "$bad must fail"
  grep -q "(SOUNDFAIL)" <<< "$out" || fail "$bad: no error name: $out"
done
"$zrdev" sound play 2> /dev/null
[ $? = 2 ] || fail "play usage exit code"

# Entities of the shipped content: by name, with ".xml", behind a folder; an unknown name has no
# ending the manager knows.
for name in unit_yes unit_yes.xml "some/folder/UNIT_YES"; do
  out="$(SDL_AUDIODRIVER=dummy "$zrdev" sound play --root "$repo/content" "$name" 2>&1)"
  [ $? = 0 ] || fail "$name: $out"
  grep -q "entity of 2 entries, type 3 (UnitOrder), priority 3000" <<< "$out" || fail "$name: entity not read: $out"
  grep -Eq "plays sounds/units/yes[12].ogg on channel [0-9]+" <<< "$out" || fail "$name: no pick: $out"
done
out="$(SDL_AUDIODRIVER=dummy "$zrdev" sound play --root "$repo/content" NoSuchSound 2>&1)"
[ $? = 1 ] || fail "an unknown entity must fail"
grep -q "(UNKNOWNSOUNDFILEEXT)" <<< "$out" || fail "unknown entity: $out"
set -e

# The demo map's forest lies east of the river: scrolling the view from there to the river
# changes the ambience's loop from the forest to the sea, and the disk driver receives sound.
out="$(cd "$tmp" && ZR_DEBUG_OUTPUT=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/scroll.raw" \
  "$zrdev_abs" sound scroll --root "$repo/content" --from 1216,676 --to 576,676 --steps 40 --frame-ms 20 --explored 2> "$tmp/scroll.err")" \
  || fail "scroll: $out $(cat "$tmp/scroll.err")"
grep -q "loop forest (AmbientForestspring)" <<< "$out" || fail "no forest: $out"
grep -q "loop sea (AmbientSeaspring)" <<< "$out" || fail "no sea: $out"
grep -q "ambient channels playing: loop 1" <<< "$out" || fail "the loop stopped: $out"
grep -q "CreateSound AmbientForestspring: sounds/ambience/forest.ogg" "$tmp/scroll.err" || fail "no forest start logged"
grep -q "CreateSound AmbientSeaspring: sounds/ambience/sea.ogg" "$tmp/scroll.err" || fail "no sea start logged"
[ "$(tr -d '\0' < "$tmp/scroll.raw" | head -c 100 | wc -c)" -gt 0 ] || fail "only silence was written: $out"
exit 0
