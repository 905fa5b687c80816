#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each on its seed corpus for a fixed
# time, 12 seconds unless FUZZ_SECONDS says otherwise. New inputs go to a
# scratch corpus under build/fuzz/, never into the committed seeds; the inputs
# that failed in a target's last run are kept in build/fuzz/artifacts/ and the
# script exits non-zero.
#
#   scripts/fuzz.sh [TARGET...]     # default: every target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-12}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(plugin_fuzzer image_reading_fuzzer command_line_fuzzer frei0r_fuzzer)

[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

mkdir -p build/fuzz/artifacts
failed=()
for target in "${targets[@]}"; do
    scratch=build/fuzz/corpus/$target
    mkdir -p "$scratch"
    echo "== $target: ${seconds} s"
    # -timeout: one input taking this long is a fault (a scan that never ends).
    # The slowest known input, a frame whose every run repaints the frame,
    # takes half of it under the sanitizers on a busy machine.
    options=()
    if [ "$target" = image_reading_fuzzer ]; then
        # OpenImageIO's readers allocate, and fill, what a damaged header
        # claims while the file is opened, before our code sees the header
        # (its DPX reader 4 GB for the user data of an 8 KB file, OpenEXR
        # 2 GB for one attribute): inputs are run in a child process, and one
        # that runs out of memory is noted in the log and passed over.
        # Crashes, sanitizer reports, leaks and hangs still fail, and so does
        # a large block once the header has passed our checks: the target
        # makes that a crash.
        options=(-fork=1 -ignore_ooms=1 -ignore_timeouts=0 -ignore_crashes=0)
    fi
    rm -f build/fuzz/artifacts/"$target"-*
    status=0
    build/fuzz/bin/"$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
        "${options[@]}" -print_final_stats=1 \
        -artifact_prefix=build/fuzz/artifacts/"$target"- \
        "$scratch" tests/fuzz/corpus/"$target" >build/fuzz/"$target".log 2>&1 || status=$?
    # In a child process a failure is written down and fuzzing goes on: the
    # inputs written, out-of-memory ones aside, are the verdict.
    found=$(find build/fuzz/artifacts -name "$target-*" ! -name "$target-oom-*" | head -n 5)
    if [ "$status" -ne 0 ] || [ -n "$found" ]; then
        tail -n 40 build/fuzz/"$target".log
        [ -z "$found" ] || echo "failing inputs: $found"
        failed+=("$target")
    else
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)|oom/timeout/crash' \
            build/fuzz/"$target".log | tail -n 1 || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in build/fuzz/artifacts/)"
    exit 1
fi
echo "fuzzing found nothing"
