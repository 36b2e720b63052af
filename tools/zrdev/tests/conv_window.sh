#!/usr/bin/env bash
# zrdev conv run --window shows the demo conversation in its window (SDL's dummy video driver, a
# run of a given number of frames): the small layout with the warning and its three choices, the
# moves made by a click on a choice and the space bar, each phrase's speech, the return value,
# and the large layout once a phrase reaches below the small text area. The window's pictures
# are pinned by their checksums.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "conv_window.sh: $*" >&2; exit 1; }

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
game="$repo/content/games/Fordvale"
show() {
  local out="$1"
  shift
  "$zrdev" conv run --root "$repo/content" "$@" --window --frames 400 > "$tmp/$out" 2> "$tmp/$out.err" \
    || fail "conv run $*: $(cat "$tmp/$out" "$tmp/$out.err")"
}

# The first page: the small layout, the warning's speech and the three choices' (the last one
# listed is heard).
show first "$game" Intro --screenshot "$tmp/first.bmp"
grep -qx 'window open, small layout' "$tmp/first" || fail "first page: $(cat "$tmp/first")"
grep -qx 'speech LocalMapData/conversations/intro_Phrase1.wav' "$tmp/first" || fail "no speech: $(cat "$tmp/first")"
grep -qx 'running after 0 move(s)' "$tmp/first" || fail "first page: $(cat "$tmp/first")"
[ "$(head -c 2 "$tmp/first.bmp")" = "BM" ] || fail "no screenshot written"
[ "$(cksum < "$tmp/first.bmp")" = "1285185437 1572918" ] || fail "first page picture: $(cksum < "$tmp/first.bmp")"

# A click on the first choice, then the space bar three times: the numbers, the news, the end.
show moves "$game" Intro --choose 0 --moves 4 --screenshot "$tmp/end.bmp"
[ "$(grep '^move' "$tmp/moves" | tr '\n' ' ')" = "move choose 0 move advance move advance move end " ] \
  || fail "moves: $(cat "$tmp/moves")"
grep -qx 'ended after 4 move(s)' "$tmp/moves" || fail "not ended: $(cat "$tmp/moves")"
grep -qx 'return value "bridge"' "$tmp/moves" || fail "return value: $(cat "$tmp/moves")"

# A phrase too long for the small text area switches to the large layout.
cp -r "$game" "$tmp/Long"
long="Captain! Riders from Redcliff were seen at the ford this morning"
for i in 1 2 3 4 5; do long="$long, and more of them behind the hill"; done
sed -i "s/Captain! Riders from Redcliff were seen at the ford this morning./$long./" \
  "$tmp/Long/local/english/maps/Fordvale/conversations/intro.conv.xml" "$tmp/Long/Maps/Fordvale/conversations/intro.conv.xml"
show long "$tmp/Long" Intro --screenshot "$tmp/long.bmp"
grep -qx 'window open, large layout' "$tmp/long" || fail "large layout: $(cat "$tmp/long")"
[ "$(cksum < "$tmp/long.bmp")" = "3998195461 1572918" ] || fail "large page picture: $(cksum < "$tmp/long.bmp")"

# The window's options need --window.
set +e
"$zrdev" conv run --root "$repo/content" "$game" Intro --moves 2 > /dev/null 2>&1
rc=$?
set -e
[ "$rc" = 2 ] || fail "--moves without --window exited $rc, not 2"
exit 0
