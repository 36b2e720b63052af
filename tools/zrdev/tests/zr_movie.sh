#!/usr/bin/env bash
# zr plays movies, on a real X display (Xvfb) with SDL's dummy audio driver (SDL's dummy video
# driver when xvfb-run is missing). With "NoSplash" 0 the shipped "start" sequence plays the intro
# movie (a picture taken in the middle of it shows the flight over the map), Enter's release ends
# it, the title picture follows, Escape ends the sequence and the front end opens. A movie item
# that is no movie is skipped with a log line naming it. The demo adventure opens with the same
# movie through the script function PlayMovie: the game stands paused meanwhile and goes on with
# the same hashes as a run whose movie file is missing and as a headless zrdev game run.
set -euo pipefail
zrdev="$1"
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "zr_movie.sh: $*" >&2; exit 1; }

if command -v xvfb-run > /dev/null; then
    display=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")
else
    echo "zr_movie.sh: xvfb-run is not installed (tools/bootstrap installs it): SDL's dummy video driver instead"
    display=(env SDL_VIDEODRIVER=dummy timeout 300)
fi

# A copy of the demo's files as links, with Config.ini showing the splash.
data() {  # data NAME: $tmp/NAME/data
    mkdir -p "$tmp/$1/run"
    cp -rs "$src/content" "$tmp/$1/data"
    rm "$tmp/$1/data/Config.ini"
    sed -e "s/^NoSplash=.*/NoSplash=0/" "$src/content/Config.ini" > "$tmp/$1/data/Config.ini"
}
run() {  # run NAME SCRIPT ZR-OPTIONS...: zr in $tmp/NAME on its data copy
    local name="$1" script="$2"
    shift 2
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name/run" XDG_DATA_HOME="$tmp/$name/home" XDG_CONFIG_HOME="$tmp/$name/home" \
            SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "${display[@]}" "$zr" --frame-ms 50 --input-script "$script" "$@" "$tmp/$name/data" \
            > "$tmp/$name/out.txt" 2> "$tmp/$name/err.txt") ||
        fail "zr ($name) failed: $(tail -n 5 "$tmp/$name/out.txt" "$tmp/$name/err.txt")"
}
# pixels NAME BMP...: python checks on the pictures, given on stdin (pic["name"] is a pixel function)
pixels() {
    local dir="$1"
    shift
    (cd "$dir" && PYTHONPATH="$src/tools/zrdev/tests/lib" python3 -c "
import sys
from bmp_pixels import load
pic = {n: load(n + '.bmp') for n in sys.argv[1:]}
def lit(p, box):  # the share of the box's pixels (every fourth) that are not black
    pts = [(x, y) for y in range(box[1], box[3], 4) for x in range(box[0], box[2], 4)]
    return sum(1 for x, y in pts if p(x, y) != (0, 0, 0)) / len(pts)
$(cat)" "$@") || fail "pictures of $dir"
}

# 1. The start sequence: the movie, then the title picture, then the main menu.
data splash
cat > "$tmp/splash.txt" <<'EOF'
wait 20
shot movie.bmp
key return down
key return up
wait 5
shot title.bmp
key escape down
key escape up
wait 40
shot menu.bmp
close
EOF
run splash "$tmp/splash.txt"
d="$tmp/splash"
[ "$(grep -E '^(splash|game):' "$d/out.txt")" = "splash: start, 2 items shown
game: none played" ] || fail "the start sequence: $(grep -E '^(splash|game|screenshot):' "$d/out.txt")"
grep -q "Main menu: profile noname" "$d/err.txt" || fail "the front end did not follow the splash"
grep -q "cannot be played" "$d/err.txt" && fail "a movie was refused: $(grep 'cannot be played' "$d/err.txt")"
# The movie fills the 4:3 window; the 320 x 240 title sits in the middle of black.
pixels "$d" movie title menu <<'EOF'
if lit(pic["movie"], (0, 0, 1024, 768)) < 0.9: sys.exit("the movie's picture is dark")
if lit(pic["title"], (0, 0, 340, 768)) > 0.01 or lit(pic["title"], (360, 270, 660, 500)) < 0.9:
    sys.exit("the title picture is not alone in the middle")
same = sum(1 for y in range(0, 768, 8) for x in range(0, 1024, 8) if pic["movie"](x, y) == pic["menu"](x, y))
if same > 0.5 * 128 * 96: sys.exit("the movie's picture is the menu's")
EOF

# 2. A movie item that is no movie is skipped, named in the log; the picture after it shows.
data broken
rm "$tmp/broken/data/data/splash.ini"
printf '[start]\nfirst=1\nlast=2\n1=movie,assets/splash/title.bmp\n2=image,1,assets/splash/title.bmp\n' > "$tmp/broken/data/data/splash.ini"
printf 'wait 1\n' > "$tmp/wait.txt"
run broken "$tmp/wait.txt" --game --ticks 2
grep -q "^splash: start, 1 item shown$" "$tmp/broken/out.txt" || fail "the broken movie: $(grep '^splash' "$tmp/broken/out.txt")"
grep -q "Movie assets/splash/title.bmp cannot be played: no Ogg file" "$tmp/broken/err.txt" ||
    fail "the broken movie is not named: $(grep -i movie "$tmp/broken/err.txt")"

# 3. The demo adventure opens with the movie, played while the game stands at its first tick; a
#    key release ends it and the game goes on.
cat > "$tmp/adventure.txt" <<'EOF'
tick 1
wait 20
shot movie.bmp
key return down
key return up
tick 5
shot game.bmp
EOF
adventure=(--game --settings data/adventure.xml --ticks 30 --hashes)
data adv
rm "$tmp/adv/data/Config.ini"
cp "$src/content/Config.ini" "$tmp/adv/data/Config.ini"
run adv "$tmp/adventure.txt" "${adventure[@]}"
d="$tmp/adv"
grep -q "^game: tick 30, " "$d/out.txt" || fail "the adventure did not play on: $(tail -n 3 "$d/out.txt")"
grep -q "cannot be played" "$d/err.txt" && fail "the adventure's movie was refused: $(grep 'cannot be played' "$d/err.txt")"
[ "$(grep -c '^screenshot: ' "$d/out.txt")" = 2 ] || fail "the adventure's pictures: $(grep screenshot "$d/out.txt")"
# The movie's picture is taken before the game's first frame: no bar, a map from above.
pixels "$d" movie game <<'EOF'
if lit(pic["movie"], (0, 0, 1024, 768)) < 0.9: sys.exit("the adventure's movie is dark")
same = sum(1 for y in range(0, 768, 8) for x in range(0, 1024, 8) if pic["movie"](x, y) == pic["game"](x, y))
if same > 0.5 * 128 * 96: sys.exit("the movie's picture is the game's")
EOF
# Without its movie file the adventure plays the same ticks, and so does the game without a window.
data nomovie
rm "$tmp/nomovie/data/Config.ini" "$tmp/nomovie/data/movies/intro.ogv"
cp "$src/content/Config.ini" "$tmp/nomovie/data/Config.ini"
printf 'tick 5\n' > "$tmp/ticks.txt"
run nomovie "$tmp/ticks.txt" "${adventure[@]}"
grep -q "Movie movies/intro.ogv cannot be played: the file cannot be opened" "$tmp/nomovie/err.txt" ||
    fail "the missing movie is not named: $(grep -i movie "$tmp/nomovie/err.txt")"
(cd "$src/content" && "$zrdev" game run --settings data/adventure.xml --ticks 30 --hashes) > "$tmp/headless.txt" ||
    fail "zrdev game run failed"
hashes() { grep '^tick ' "$1"; }
[ "$(hashes "$d/out.txt" | wc -l)" = 30 ] || fail "the adventure printed $(hashes "$d/out.txt" | wc -l) ticks"
diff <(hashes "$d/out.txt") <(hashes "$tmp/nomovie/out.txt") > /dev/null ||
    fail "the movie changed the game: $(diff <(hashes "$d/out.txt") <(hashes "$tmp/nomovie/out.txt") | head -n 4)"
diff <(hashes "$d/out.txt") <(hashes "$tmp/headless.txt") > /dev/null ||
    fail "zr and zrdev game run differ: $(diff <(hashes "$d/out.txt") <(hashes "$tmp/headless.txt") | head -n 4)"
echo "zr_movie.sh: ok"
