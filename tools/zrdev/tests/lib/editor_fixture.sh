# Sourced by the editor's end-to-end runs on a copy of the demo scenario. Needs $src (the
# repository) and $tmp (the run's folder); makes $tmp/data (the content, with the demo scenario's
# pack copied as Scenarios/Fixture.bfhp) and $home (the user folders, "LastMap" naming the
# fixture), sets $wrap to run `zr` under Xvfb at 1024 x 768 and exports ZR_TEST_LIB (this folder,
# where the checks' Python finds bmp_pixels.py). The scripts point at the map and
# the map tools by window coordinates, so without xvfb-run (SDL's dummy driver starts the view
# elsewhere) the run is skipped: editor_fixture then answers 1.
editor_fixture() {
    export ZR_TEST_LIB="$src/tools/zrdev/tests/lib"
    cp -r "$src/content" "$tmp/data"
    cp "$src/content/Scenarios/Fordvale.bfhp" "$tmp/data/Scenarios/Fixture.bfhp"
    if ! command -v xvfb-run > /dev/null; then
        echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
        return 1
    fi
    wrap=(env SDL_VIDEODRIVER=x11 timeout 300 xvfb-run -a -s "-screen 0 1024x768x24")
    home="$tmp/home"
    mkdir -p "$home/tarnquill"
    printf '[Editor]\r\nLastMap=Scenarios/Fixture\r\n' > "$home/tarnquill/zrSettings.ini"
}
