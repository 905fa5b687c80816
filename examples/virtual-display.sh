# Sourced by the scripts that photograph a program under Xvfb:
#
#   start_virtual_display SIZE FOLDER     # SIZE as 1400x900
#
# starts an X server of our own on a free display, waits until it is ready (it
# writes its display number into FOLDER/display then), and exports DISPLAY.
# The server's pid is in virtual_display_pid, set even when it fails to start:
# the caller stops it.
start_virtual_display() {
    local size=$1 folder=$2 display=""
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$folder/display" \
        >"$folder/xvfb.log" 2>&1 &
    virtual_display_pid=$!
    for _ in $(seq 50); do
        display=$(head -1 "$folder/display")
        [ -n "$display" ] && break
        sleep 0.2
    done
    if [ -z "$display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$folder/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=:$display
}
