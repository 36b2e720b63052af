# Sourced by the editor's end-to-end runs on a copy of the demo scenario. Needs $src (the
# repository) and $tmp (the run's folder); makes $tmp/data (the content, with the demo scenario's
# pack copied as Scenarios/Fixture.bfhp) and $home (the user folders, "LastMap" naming the
# fixture), sets $wrap to run `zr` under Xvfb at 1024 x 768 and exports ZR_TEST_LIB (this folder,
# where the checks' Python finds bmp_pixels.py). The scripts point at the map and
# the map tools by window coordinates and check what a real display shows, so without xvfb-run
# the run is skipped: editor_fixture then answers 1.
editor_fixture() {
    export ZR_TEST_LIB="$src/tools/zrdev/tests/lib"
    cp -r "$src/content" "$tmp/data"
    cp "$src/content/Scenarios/Fordvale.bfhp" "$tmp/data/Scenarios/Fixture.bfhp"
    if ! command -v xvfb-run > /dev/null; then
        echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
        return 1
    fi
    wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$src/tools/zrdev/tests/lib/xvfb_run.sh" -s "-screen 0 1024x768x24")
    home="$tmp/home"
    mkdir -p "$home/tarnquill"
    printf '[Editor]\r\nLastMap=Scenarios/Fixture\r\n' > "$home/tarnquill/zrSettings.ini"
}

# One editor run of $zr on $tmp/data with the input script, its output in $home/LOG; it must end
# by the script's close, edit the fixture pack and ask no save question.
editor_run() {
    local script="$1" log="$2"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > "$3" 2>&1 &
            pid=$!
            for i in $(seq 1 400); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running after the script ended"; exit 1; fi
            wait $pid' "$zr" "$script" "$tmp/data" "$home/$log") || { echo "zr -edit ($script) failed:"; cat "$home/$log"; exit 1; } >&2
    grep -q "Editing Scenarios/Fixture, map Fordvale" "$home/$log" || { echo "the fixture pack was not edited"; cat "$home/$log"; exit 1; } >&2
    if grep -q "Editor: Do you want" "$home/$log"; then echo "a save question was asked ($script)"; cat "$home/$log"; exit 1; fi >&2
}
