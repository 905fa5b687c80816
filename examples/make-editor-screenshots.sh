#!/usr/bin/env bash
# Screenshots of the editors with the effect applied and its controls shown,
# for README: examples/shotcut.png. Runs Shotcut under Xvfb with the
# generated filter in a scratch copy of its share folder (Shotcut reads
# filters only beside its binary), opens a clip of the sample image with the
# effect, clicks the Filters tab and the filter, and saves the screen.
# Needs a build of the native preset, shotcut, xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/native}
export FREI0R_PATH=$PWD/$build/frei0r-1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

root=$scratch/shotcut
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
      <property name="Width">0.0006</property>
      <property name="Minimum Length">0.01</property>
      <property name="Direction">vertical</property>
      <property name="Invert">0</property>
      <property name="Threshold">0.03</property>
      <property name="Mode">hue</property>
      <property name="Edge Thickness">0.01</property>
      <property name="Edge Mode">color</property>
      <property name="Edge Lightness">0.2</property>
      <property name="Edge Color">#1a1a2e</property>
      <property name="Color Invert">0</property>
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
        import -window root -crop 1270x690+0+0 "$3"
        kill $shotcut' sh "$root" "$scratch" "$PWD/examples/shotcut.png"
echo "examples/shotcut.png"
