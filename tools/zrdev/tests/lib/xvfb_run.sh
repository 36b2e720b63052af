#!/usr/bin/env bash
# xvfb_run.sh [-s "SERVER ARGUMENTS"] COMMAND...: runs COMMAND with DISPLAY on an X server of its
# own (Xvfb, 1024 x 768 x 24 unless the arguments say otherwise), ends the server after it and
# exits with COMMAND's code. The server picks a free display number itself and says it on
# -displayfd once it takes connections, so runs started side by side never share one (xvfb-run -a
# looks for a free number before its server starts: two runs started together could take the
# same number, and the second server failed to start).
set -uo pipefail
args="-screen 0 1024x768x24"
if [ "${1:-}" = -s ]; then
    args="$2"
    shift 2
fi
dir="$(mktemp -d)"
xpid=""
end() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2> /dev/null
        wait "$xpid" 2> /dev/null
    fi
    rm -rf "$dir"
}
trap end EXIT
# shellcheck disable=SC2086 # the server's arguments are separate words
Xvfb -displayfd 3 $args -nolisten tcp 3> "$dir/display" > "$dir/log" 2>&1 &
xpid=$!
for _ in $(seq 600); do
    [ -s "$dir/display" ] && break
    if ! kill -0 "$xpid" 2> /dev/null; then
        echo "xvfb_run.sh: Xvfb did not start: $(cat "$dir/log")" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$dir/display" ]; then
    echo "xvfb_run.sh: Xvfb did not start within 60 s: $(cat "$dir/log")" >&2
    exit 1
fi
rc=0
DISPLAY=":$(tr -d '[:space:]' < "$dir/display")" "$@" || rc=$?
exit "$rc"
