#!/usr/bin/env bash
# Makes examples/gimp-dialog.png: GIMP 2.10 under Xvfb with the sample image,
# Tools > GEGL Operation showing OstrelStrata's dialog, and the effect
# previewed on the canvas beside it. GIMP runs with a scratch profile and
# finds the operation in the build (build/native/gegl-0.4), so nothing of
# yours is read or changed. GIMP is driven by pointer clicks at the places
# its menus and dialog take on a 1920x1000 screen with the default theme; if
# a GIMP version puts them elsewhere, the picture shows it, so look at it.
#
# Needs: a build of the native preset, gimp, xvfb, xdotool, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."

source examples/virtual-display.sh
work=$(mktemp -d)
virtual_display_pid=
gimp_pid=
cleanup() {
    [ -n "$gimp_pid" ] && kill "$gimp_pid" 2>/dev/null || true
    [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export GIMP2_DIRECTORY=$work/profile
export GEGL_PATH=$PWD/build/native/gegl-0.4:$(pkg-config --variable=pluginsdir gegl-0.4)
mkdir -p "$GIMP2_DIRECTORY"

start_virtual_display 1920x1000 "$work"
dbus-run-session -- gimp --no-splash examples/sample.png >"$work/gimp.log" 2>&1 &
gimp_pid=$!

# GIMP's window, once it shows the image, across the whole screen.
window=$(xdotool search --sync --onlyvisible --name 'sample.*GIMP' | head -1)
sleep 5
xdotool windowmove "$window" 0 0 windowsize "$window" 1920 1000
sleep 3

# Tools > GEGL Operation..., then OstrelStrata from the operations' list.
xdotool mousemove 366 13 click 1
sleep 1.5
xdotool mousemove 434 167 click 1
sleep 3
xdotool mousemove "${COMBO_X:-434}" "${COMBO_Y:-124}" click 1
sleep 2
xdotool mousemove "${ITEM_X:-357}" "${ITEM_Y:-444}" click 1
sleep 6
xdotool mousemove 1000 950
sleep 2
# The menus, the dialog and the image; not the empty canvas beyond.
import -window root -crop 1180x700+0+0 +repage "${1:-examples/gimp-dialog.png}"
echo "wrote ${1:-examples/gimp-dialog.png}: look at it before committing"
