#!/usr/bin/env bash
# The effect's whole-process cost in ffmpeg: decoding and encoding a 1080p
# clip with `-vf frei0r=ostrelstrata` against the same command with no
# filter, printed as a ratio (the better of a few runs of each).
#   benchmarks/ffmpeg-ratio.sh [DIRECTORY_OF_ostrelstrata.so] [SECONDS] [RUNS]
# The directory defaults to build/bench/frei0r-1, else build/native/frei0r-1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
plugin_dir="${1:-}"
if [ -z "$plugin_dir" ]; then
    for candidate in "$root/build/bench/frei0r-1" "$root/build/native/frei0r-1"; do
        if [ -f "$candidate/ostrelstrata.so" ]; then plugin_dir="$candidate"; break; fi
    done
fi
if [ -z "$plugin_dir" ] || [ ! -f "$plugin_dir/ostrelstrata.so" ]; then
    echo "no ostrelstrata.so: build the bench or native preset first, or name its directory" >&2
    exit 2
fi
seconds="${2:-4}"
runs="${3:-3}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The clip: ffmpeg's moving test pattern, 25 frames a second, H.264.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$work/clip.mp4"

# The best wall time of $runs runs, in nanoseconds.
best_of() {
    local best=0 start end elapsed
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@"
        end=$(date +%s%N)
        elapsed=$((end - start))
        if [ "$best" -eq 0 ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
    done
    echo "$best"
}

encode() {
    ffmpeg -nostdin -v error -y -i "$work/clip.mp4" "$@" \
        -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$work/out.mp4"
}

plain=$(best_of encode)
filtered=$(FREI0R_PATH="$plugin_dir" best_of encode -vf frei0r=ostrelstrata)

awk -v plain="$plain" -v filtered="$filtered" -v frames=$((seconds * 25)) 'BEGIN {
    printf "ffmpeg, %d frames of 1920x1080, decode and encode to H.264:\n", frames
    printf "  no filter            %8.3f s\n", plain / 1e9
    printf "  frei0r=ostrelstrata  %8.3f s\n", filtered / 1e9
    printf "  ratio                %8.3f\n", filtered / plain
}'
