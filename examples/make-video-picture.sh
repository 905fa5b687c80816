#!/usr/bin/env bash
# Makes examples/video-frame.png for docs/video.md: one frame of a short H.264
# clip panning over sample.png, before (left) and after (right) the frei0r
# filter in ffmpeg. Uses the filter in build/native/frei0r-1, or in the
# directory given as $1.
set -euo pipefail
cd "$(dirname "$0")"
plugin_dir="$(cd "${1:-../build/native/frei0r-1}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Two seconds at 25 frames a second, yuv 4:2:0 as most clips are.
ffmpeg -nostdin -v error -loop 1 -i sample.png \
    -vf "scale=640:400,crop=320:200:'t*80':'t*40',format=yuv420p" \
    -t 2 -r 25 -c:v libx264 -crf 18 "$work/clip.mp4"

# Frame 25 of the clip, and of the clip through the effect (Width 6,
# vertical, hue, Threshold 3%, dark fixed edges), side by side.
FREI0R_PATH="$plugin_dir" ffmpeg -nostdin -v error -i "$work/clip.mp4" -filter_complex \
    "[0:v]split[a][b];[b]frei0r=filter_name=ostrelstrata:filter_params=0.0006|0.01|vertical|n|0.03|hue|0|color|0.2|#1a1a2e|n[after];[a]format=rgba[before];[before][after]hstack,select='eq(n\,25)'" \
    -frames:v 1 -update 1 -y video-frame.png
echo "Wrote $(pwd)/video-frame.png"
