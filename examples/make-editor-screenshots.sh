#!/usr/bin/env bash
# Screenshots of the editors with the effect applied and its controls shown
# (in Shotcut the edge controls, the one Edge Mode does not use greyed out),
# for docs/video.md: docs/images/shotcut.png and docs/images/kdenlive.png.
# Both editors run under their own Xvfb with the sample image as a clip with
# the effect (Width, vertical, hue, Threshold 3%, dark fixed edges); the
# script clicks the clip or the filter so that the controls show, and saves
# the screen.
#
#   examples/make-editor-screenshots.sh [shotcut] [kdenlive]   (default: both)
#
# KDENLIVE_SCREEN=file.png keeps Kdenlive's whole screen, also when it fails.
#
# Shotcut reads filters only beside its binary, so it runs from a scratch copy
# of its share folder with the generated filter in it. Kdenlive runs with a
# scratch HOME and XDG folders (the user's own settings stay untouched), the
# generated description in the scratch data folder and the project as
# Kdenlive 22.12 saves it.
# Needs a build of the native preset, shotcut, kdenlive, xvfb, dbus,
# xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
source examples/virtual-display.sh
mkdir -p docs/images
build=${BUILD:-build/native}
export FREI0R_PATH=$PWD/$build/frei0r-1
scratch=$(mktemp -d)
pids=()
cleanup() {
    # Kdenlive first, then its X server; both were started here.
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# The effect's properties as both editors save them in a project, one line
# each after indent $1: Width $2 and Edge Color $3 as the editor writes them,
# vertical, hue, Threshold 3%, dark fixed edges.
effect_properties() {
    local property
    for property in "Width=$2" "Minimum Length=0.01" "Direction=vertical" "Invert=0" \
        "Threshold=0.03" "Mode=hue" "Edge Thickness=0.01" "Edge Mode=color" \
        "Edge Lightness=0.2" "Edge Color=$3" "Color Invert=0"; do
        printf '%s<property name="%s">%s</property>\n' "$1" "${property%%=*}" "${property#*=}"
    done
}

shotcut_screenshot() {
    local root=$scratch/shotcut
    mkdir -p "$root/bin" "$root/share/shotcut/qml/filters" "$scratch/home"
    cp /usr/bin/shotcut "$root/bin/"
    for entry in /usr/share/shotcut/*; do
        [ "$(basename "$entry")" = qml ] || ln -s "$entry" "$root/share/shotcut/"
    done
    for entry in /usr/share/shotcut/qml/*; do
        [ "$(basename "$entry")" = filters ] || ln -s "$entry" "$root/share/shotcut/qml/"
    done
    for entry in /usr/share/shotcut/qml/filters/*; do ln -s "$entry" "$root/share/shotcut/qml/filters/"; done
    cp -r "$build/editors/shotcut/ostrelstrata" "$root/share/shotcut/qml/filters/"

    # The clip: the sample image with the effect (Width 6, vertical, hue,
    # Threshold 3%, dark fixed edges), as Shotcut saves it.
    cat > "$scratch/clip.mlt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="producer0">
  <profile description="custom" width="640" height="400" progressive="1" sample_aspect_num="1"
    sample_aspect_den="1" display_aspect_num="8" display_aspect_den="5" frame_rate_num="25"
    frame_rate_den="1" colorspace="709"/>
  <producer id="producer0" in="0" out="124">
    <property name="length">125</property>
    <property name="resource">$PWD/examples/sample.png</property>
    <property name="mlt_service">qimage</property>
    <filter id="filter0">
      <property name="mlt_service">frei0r.ostrelstrata</property>
$(effect_properties "      " 0.0006 "#1a1a2e")
    </filter>
  </producer>
</mlt>
XML

    # The positions are those of Shotcut 22.12's first-run layout on a
    # 1600x1000 screen: the Filters tab under the playlist, then the first filter.
    HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/home timeout 90 \
        xvfb-run -a -s "-screen 0 1600x1000x24" sh -c '
            "$1/bin/shotcut" "$2/clip.mlt" >"$2/shotcut.log" 2>&1 &
            shotcut=$!
            sleep 18
            xdotool mousemove 103 396 click 1
            sleep 2
            xdotool mousemove 106 165 click 1
            sleep 4
            # The panels taller, down to the edge controls (Edge Lightness greyed
            # out at Edge Mode Color): the timeline closed, then the keyframes
            # panel that takes its place.
            xdotool mousemove 1262 428 click 1
            sleep 2
            xdotool mousemove 1262 428 click 1
            sleep 3
            import -window root -crop 1270x690+0+0 "$3"
            kill $shotcut' sh "$root" "$scratch" "$PWD/docs/images/shotcut.png"
    echo "docs/images/shotcut.png"
}

# Prints the id of a window whose name matches $1 on the current display,
# waiting up to $2 seconds for it. A loop rather than xdotool's --sync: that
# one stops with an X error when a window it looks at goes away meanwhile,
# which the splash screen does.
window_of() {
    local tries=$(($2 * 2)) window
    while [ "$tries" -gt 0 ]; do
        window=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && { echo "$window"; return; }
        sleep 0.5
        tries=$((tries - 1))
    done
}

kdenlive_screenshot() {
    local dir=$scratch/kdenlive
    local profile=$dir/data/kdenlive/profiles/ostrelstrata_640x400
    mkdir -p "$dir/home" "$dir/config" "$dir/cache" "$dir/run" "$dir/tmp" \
        "$dir/data/kdenlive/effects" "$dir/data/kdenlive/profiles"
    chmod 700 "$dir/run"
    cp "$build/editors/kdenlive/frei0r_ostrelstrata.xml" "$dir/data/kdenlive/effects/"

    # The sample's own shape at twice its size, as a custom profile, so that
    # Kdenlive asks nothing about an unknown profile.
    cat > "$profile" <<EOF
description=OstrelStrata 640x400 25 fps
frame_rate_num=25
frame_rate_den=1
width=640
height=400
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=8
display_aspect_den=5
colorspace=709
EOF

    # The project: one video track with the sample image on it, the effect on
    # the clip, as Kdenlive 22.12 saves it. Width 8 rather than Shotcut's 6:
    # Kdenlive cuts the shown pixels down to a whole number and 0.0006 * 10000
    # comes out a hair under 6, so it would show 5 for the 6 the filter uses.
    local clip="<property name=\"length\">125</property>
  <property name=\"eof\">pause</property>
  <property name=\"resource\">$PWD/examples/sample.png</property>
  <property name=\"ttl\">25</property>
  <property name=\"aspect_ratio\">1</property>
  <property name=\"meta.media.progressive\">1</property>
  <property name=\"seekable\">1</property>
  <property name=\"format\">1</property>
  <property name=\"mlt_service\">qimage</property>
  <property name=\"kdenlive:id\">2</property>"
    cat > "$dir/ostrelstrata.kdenlive" <<XML
<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0" root="$PWD/examples">
 <profile description="OstrelStrata 640x400 25 fps" width="640" height="400" progressive="1"
   sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="8" display_aspect_den="5"
   frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
 <producer id="producer0" in="00:00:00.000" out="00:00:04.960">
  $clip
  <property name="kdenlive:duration">00:00:05:00</property>
  <property name="kdenlive:clipname"/>
  <property name="kdenlive:folderid">-1</property>
 </producer>
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.activeTrack">0</property>
  <property name="kdenlive:docproperties.audioChannels">2</property>
  <property name="kdenlive:docproperties.documentid">1671000000000</property>
  <property name="kdenlive:docproperties.kdenliveversion">22.12.3</property>
  <property name="kdenlive:docproperties.position">0</property>
  <property name="kdenlive:docproperties.profile">$profile</property>
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="kdenlive:docproperties.zoom">4</property>
  <property name="xml_retain">1</property>
  <entry producer="producer0" in="00:00:00.000" out="00:00:04.960"/>
 </playlist>
 <producer id="black_track" in="00:00:00.000" out="00:00:04.960">
  <property name="length">2147483647</property>
  <property name="eof">continue</property>
  <property name="resource">black</property>
  <property name="aspect_ratio">1</property>
  <property name="mlt_service">color</property>
  <property name="kdenlive:playlistid">black_track</property>
  <property name="mlt_image_format">rgba</property>
  <property name="set.test_audio">0</property>
 </producer>
 <producer id="producer1" in="00:00:00.000" out="00:00:04.960">
  $clip
  <property name="set.test_audio">1</property>
 </producer>
 <playlist id="playlist0">
  <entry producer="producer1" in="00:00:00.000" out="00:00:04.960">
   <property name="kdenlive:id">2</property>
   <filter id="filter0">
    <property name="mlt_service">frei0r.ostrelstrata</property>
    <property name="kdenlive_id">frei0r.ostrelstrata</property>
$(effect_properties "    " 0.0008 0x1a1a2eff)
    <property name="kdenlive:collapsed">0</property>
   </filter>
  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="00:00:00.000" out="00:00:04.960">
  <property name="kdenlive:trackheight">69</property>
  <property name="kdenlive:timeline_active">1</property>
  <property name="kdenlive:collapsed">0</property>
  <property name="kdenlive:thumbs_format"/>
  <property name="kdenlive:audio_rec"/>
  <track hide="audio" producer="playlist0"/>
  <track hide="audio" producer="playlist1"/>
 </tractor>
 <tractor id="tractor1" global_feed="1" in="00:00:00.000" out="00:00:04.960">
  <track producer="black_track"/>
  <track producer="tractor0"/>
  <transition id="transition0">
   <property name="a_track">0</property>
   <property name="b_track">1</property>
   <property name="compositing">0</property>
   <property name="distort">0</property>
   <property name="rotate_center">0</property>
   <property name="mlt_service">qtblend</property>
   <property name="kdenlive_id">qtblend</property>
   <property name="internal_added">237</property>
   <property name="always_active">1</property>
  </transition>
 </tractor>
</mlt>
XML

    local started=0
    start_virtual_display 1440x900 "$dir" && started=1
    pids+=("$virtual_display_pid")
    [ "$started" = 1 ] || return 1

    # A fresh scratch TMPDIR too: Kdenlive keeps a lock file there while it
    # starts and, finding one of an interrupted run, asks to reset its settings.
    HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache \
        XDG_RUNTIME_DIR=$dir/run TMPDIR=$dir/tmp timeout 150 \
        dbus-run-session -- kdenlive "$dir/ostrelstrata.kdenlive" >"$dir/kdenlive.log" 2>&1 &
    pids=($! "${pids[@]}")

    # The title names the project once it is loaded; the monitor needs a few
    # seconds more for its first frame.
    local window
    window=$(window_of '^ostrelstrata ' 90)
    if [ -z "$window" ]; then
        echo "Kdenlive did not open the project; its log ends:" >&2
        tail "$dir/kdenlive.log" >&2
        import -window root "${KDENLIVE_SCREEN:-$dir/screen.png}"
        return 1
    fi
    sleep 6
    # Without a window manager the window keeps its first size: fill the screen.
    xdotool windowmove "$window" 0 0 windowsize "$window" 1440 900
    sleep 4
    # The positions are those of Kdenlive 22.12's first-run layout (Editing) at 1440x900:
    # the clip on track V1, then the Effect/Composition Stack tab.
    xdotool mousemove 363 560 click 1
    sleep 2
    xdotool mousemove 1203 852 click 1
    sleep 4
    import -window root "${KDENLIVE_SCREEN:-$dir/screen.png}"
    cp "${KDENLIVE_SCREEN:-$dir/screen.png}" docs/images/kdenlive.png
    echo "docs/images/kdenlive.png"
}

[ $# -gt 0 ] || set -- shotcut kdenlive
for editor in "$@"; do
    case $editor in
        shotcut) shotcut_screenshot ;;
        kdenlive) kdenlive_screenshot ;;
        *) echo "unknown editor: $editor (shotcut, kdenlive)" >&2; exit 2 ;;
    esac
done
