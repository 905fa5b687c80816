#!/usr/bin/env bash
# Makes docs/images/gimp-ostrelstrata-dialog.png: GIMP 2.10 under Xvfb with
# the sample image and Filters > Artistic > OstrelStrata…'s dialog open, its
# preview showing the effect. GIMP runs with a scratch profile and finds the
# plug-in and the operation in the build (build/native), so nothing of yours
# is read or changed. The dialog is opened as the menu opens it, by calling
# the procedure interactively.
#
# Needs: a build of the native preset, gimp, xvfb, xdotool, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/images/gimp-ostrelstrata-dialog.png}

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
mkdir -p "$GIMP2_DIRECTORY/plug-ins/ostrelstrata"
cp build/native/gimp-2.0/plug-ins/ostrelstrata/ostrelstrata "$GIMP2_DIRECTORY/plug-ins/ostrelstrata/"

start_virtual_display 1400x900 "$work"

# The last values are those of a run on a scratch image: vertical strips of
# similar hue with dark edges, so the dialog opens with them.
dbus-run-session -- gimp --no-splash examples/sample.png -b '
  (let* ((scratch (car (gimp-image-new 8 8 RGB)))
         (layer (car (gimp-layer-new scratch 8 8 RGBA-IMAGE "l" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer scratch layer 0 0)
    (plug-in-ostrelstrata RUN-NONINTERACTIVE scratch layer 6 10 2 0 3.0 3 1 2 1.0 (quote (26 26 46)) 0)
    (gimp-image-delete scratch))' -b '
  (let* ((image (vector-ref (cadr (gimp-image-list)) 0))
         (layer (car (gimp-image-get-active-drawable image))))
    (plug-in-ostrelstrata RUN-INTERACTIVE image layer 10 10 1 0 10.0 1 1 1 1.0 (quote (255 255 255)) 0))' \
    >"$work/gimp.log" 2>&1 &
gimp_pid=$!

window=$(xdotool search --sync --onlyvisible --name '^OstrelStrata$' | head -1)
sleep 8
xdotool windowmove "$window" 700 40
sleep 6
import -window root "$output"
echo "wrote $output: look at it before committing"
