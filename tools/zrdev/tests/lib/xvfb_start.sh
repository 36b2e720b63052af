# xvfb_start DIR [SERVER ARGUMENTS...]: starts an X server of its own (Xvfb, 1024 x 768 x 24
# unless arguments are given) and sets `xpid` to its process and `display` to ":N". The server
# picks a free display number itself and says it on -displayfd once it takes connections, so runs
# started side by side never share one (a number picked before the server starts could be taken
# by another run first). DIR receives the server's log and display number. Answers 1, with the
# server's log on standard error, when the server ends or does not answer within 60 s.
# Sourced by xvfb_run.sh and zr_ends.sh.
xvfb_start() {
    local dir="$1"
    shift
    [ "$#" -gt 0 ] || set -- -screen 0 1024x768x24
    rm -f "$dir/display"
    Xvfb -displayfd 3 "$@" -nolisten tcp 3> "$dir/display" > "$dir/xvfb.log" 2>&1 &
    xpid=$!
    local _
    for _ in $(seq 600); do
        if [ -s "$dir/display" ]; then
            # shellcheck disable=SC2034 # the caller reads it
            display=":$(tr -d '[:space:]' < "$dir/display")"
            return 0
        fi
        kill -0 "$xpid" 2> /dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    return 1
}
