#!/usr/bin/env bash
# `ostrel-render clip.mp4 out.mp4` against ffmpeg with the frei0r filter on
# the same clip, to the same codec and quality (H.264 yuv420p, crf 16), at
# the renderer's defaults. The two are run in turns, so that a machine
# shared with other work slows both alike; the medians and their ratio are
# printed.
#   benchmarks/movie-ratio.sh [BUILD_DIRECTORY] [SECONDS] [RUNS] [SIZE]
# The build directory (with bin/ostrel-render and frei0r-1/ostrelstrata.so)
# defaults to build/native.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/native}"
seconds="${2:-4}"
runs="${3:-3}"
size="${4:-1920x1080}"
render="$build/bin/ostrel-render"
plugin_dir="$build/frei0r-1"
for needed in "$render" "$plugin_dir/ostrelstrata.so"; do
    if [ ! -f "$needed" ]; then
        echo "no $needed: build ostrel-render and ostrel_frei0r first" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The clip: ffmpeg's moving test pattern, 25 frames a second, H.264.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$work/clip.mp4"

run_renderer() {
    "$render" --quiet "$work/clip.mp4" "$work/rendered.mp4" 2>/dev/null
}
run_frei0r() {
    FREI0R_PATH="$plugin_dir" ffmpeg -nostdin -v error -y -i "$work/clip.mp4" \
        -vf format=rgba,frei0r=ostrelstrata -c:v libx264 -pix_fmt yuv420p -crf 16 \
        "$work/frei0r.mp4"
}
elapsed() {
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $((end - start))
}

renderer_times=()
frei0r_times=()
for _ in $(seq "$runs"); do
    renderer_times+=("$(elapsed run_renderer)")
    frei0r_times+=("$(elapsed run_frei0r)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
renderer=$(median "${renderer_times[@]}")
frei0r=$(median "${frei0r_times[@]}")

awk -v renderer="$renderer" -v frei0r="$frei0r" -v frames=$((seconds * 25)) -v size="$size" \
    -v runs="$runs" 'BEGIN {
    printf "%d frames of %s, H.264 to H.264 (crf 16), median of %d runs in turns:\n", frames, size, runs
    printf "  ffmpeg -vf format=rgba,frei0r=ostrelstrata  %8.3f s\n", frei0r / 1e9
    printf "  ostrel-render clip.mp4 out.mp4              %8.3f s\n", renderer / 1e9
    printf "  ratio                                       %8.3f\n", renderer / frei0r
}'
