#!/usr/bin/env bash
# xvfb_run.sh [-s "SERVER ARGUMENTS"] COMMAND...: runs COMMAND with DISPLAY on an X server of its
# own (Xvfb, 1024 x 768 x 24 unless the arguments say otherwise), ends the server after it and
# exits with COMMAND's code. The server picks a free display number itself and says it on
# -displayfd once it takes connections, so runs started side by side never share one (xvfb-run -a
# looks for a free number before its server starts: two runs started together could take the
# same number, and the second server failed to start).
set -uo pipefail
# shellcheck source=xvfb_start.sh
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_start.sh"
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
xvfb_start "$dir" $args || exit 1
rc=0
DISPLAY="$display" "$@" || rc=$?
exit "$rc"
