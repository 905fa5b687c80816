#!/usr/bin/env bash
# `ostrel-render clip.mp4 out.mp4` against ffmpeg with the frei0r filter on
# the same clip, to the same codec and quality (H.264 yuv420p, crf 16), at
# the renderer's defaults. The two are run in turns, so that a machine
# shared with other work slows both alike; the medians and their ratio are
# printed, with the machine's load. CORES (a taskset list, "0" or "0,1")
# runs both on those cores alone, so that other work on the machine takes
# from both the same share. Processor time (user and system, the ffmpeg
# processes included) is printed beside the wall time: the load of a shared
# machine stretches the one much more than the other.
#   benchmarks/movie-ratio.sh [BUILD_DIRECTORY] [SECONDS] [RUNS] [SIZE] [CORES]
# The build directory (with bin/ostrel-render and frei0r-1/ostrelstrata.so)
# defaults to build/native.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/native}"
seconds="${2:-4}"
runs="${3:-3}"
size="${4:-1920x1080}"
cores="${5:-}"
pin=()
if [ -n "$cores" ]; then
    pin=(taskset -c "$cores")
fi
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
    "${pin[@]}" "$render" --quiet "$work/clip.mp4" "$work/rendered.mp4" 2>/dev/null
}
run_frei0r() {
    FREI0R_PATH="$plugin_dir" "${pin[@]}" ffmpeg -nostdin -v error -y -i "$work/clip.mp4" \
        -vf format=rgba,frei0r=ostrelstrata -c:v libx264 -pix_fmt yuv420p -crf 16 \
        "$work/frei0r.mp4"
}
# Wall time in nanoseconds and processor time (user and system, the
# ffmpeg processes included) in seconds, as "NS CPU".
measure() {
    local start end cpu TIMEFORMAT='%3U %3S'
    start=$(date +%s%N)
    cpu=$( { time "$@" ; } 2>&1 >/dev/null | tail -1)
    end=$(date +%s%N)
    echo "$((end - start)) $(awk '{ print $1 + $2 }' <<<"$cpu")"
}

renderer_times=()
frei0r_times=()
renderer_cpu=()
frei0r_cpu=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq "$runs"); do
    # A command that fails ends the benchmark (set -e), not a time.
    measure run_renderer >"$work/measured"
    read -r ns cpu <"$work/measured"
    renderer_times+=("$ns")
    renderer_cpu+=("$cpu")
    measure run_frei0r >"$work/measured"
    read -r ns cpu <"$work/measured"
    frei0r_times+=("$ns")
    frei0r_cpu+=("$cpu")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
renderer=$(median "${renderer_times[@]}")
frei0r=$(median "${frei0r_times[@]}")
renderer_processor=$(median "${renderer_cpu[@]}")
frei0r_processor=$(median "${frei0r_cpu[@]}")

awk -v renderer="$renderer" -v frei0r="$frei0r" -v frames=$((seconds * 25)) -v size="$size" \
    -v runs="$runs" -v cores="${cores:-all}" -v load="$load_before / $load_after" -v count="$(nproc)" \
    -v renderer_cpu="$renderer_processor" -v frei0r_cpu="$frei0r_processor" 'BEGIN {
    printf "%d frames of %s, H.264 to H.264 (crf 16), median of %d runs in turns:\n", frames, size, runs
    printf "  cores: %s of %d; load average before / after: %s\n", cores, count, load
    printf "                                              wall time  processor time\n"
    printf "  ffmpeg -vf format=rgba,frei0r=ostrelstrata  %8.3f s  %8.3f s\n", frei0r / 1e9, frei0r_cpu
    printf "  ostrel-render clip.mp4 out.mp4              %8.3f s  %8.3f s\n", renderer / 1e9, renderer_cpu
    printf "  ratio                                       %8.3f    %8.3f\n", renderer / frei0r, renderer_cpu / frei0r_cpu
}'
