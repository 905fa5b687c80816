#!/usr/bin/env bash
# Builds everything and runs every test suite: natively, under the sanitizers,
# the fuzz targets for a short fixed time, the Windows DLLs under wine64, the
# Debian package and the reproducibility of every shipped file, and the i386
# build under qemu-i386.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)

# Each ctest run's counts, from its JUnit report, printed as it ends and all
# again at the end (or when one fails). Under CI=true a skipped test fails.
summaries=()
print_summaries() {
    echo "== Summary"
    printf '%s\n' "${summaries[@]}"
}
run_tests() {
    local preset=$1
    shift
    local report=$PWD/build/$preset/test-results.xml
    local status=0 line
    rm -f "$report"
    ctest --preset "$preset" --output-junit "$report" "$@" || status=$?
    line=$(python3 scripts/test_summary.py "$preset" "$report") || status=1
    echo "$line"
    summaries+=("$line")
    if [ "$status" -ne 0 ]; then
        print_summaries
        exit "$status"
    fi
}

echo "== native build and tests"
cmake --preset native -G Ninja
cmake --build --preset native -j "$jobs"
run_tests native -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize -G Ninja
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/leak_suppressions.txt \
    UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitize -j "$jobs"

echo "== Fuzz targets under the sanitizers, 12 seconds each"
# Longer: FUZZ_SECONDS=3600 scripts/fuzz.sh (docs/fuzzing.md).
FUZZ_SECONDS=12 scripts/fuzz.sh

echo "== Windows DLLs (mingw-w64): static checks of both, the x86-64 one under wine64"
# The i386 DLL first: the x86-64 build's checks compare the two.
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
# wine32 is an i386 Linux program: a kernel built without IA32 emulation
# cannot start it at all ("Exec format error"), and no test can change that.
# Said here, loudly, rather than hidden in a skip.
if /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; then
    run_tests win32
else
    line="win32: windows_i386_under_wine32 NOT RUN: this kernel cannot execute i386 programs"
    echo "$line"
    summaries+=("$line")
    run_tests win32 -E '^windows_i386_under_wine32$'
fi
cmake --preset win64
cmake --build --preset win64 -j "$jobs"
run_tests win64

echo "== The Debian package: lintian, and the package used from a scratch root"
scripts/package.sh build/native

echo "== Reproducible builds: the shipped files built again elsewhere, compared byte for byte"
scripts/reproducible.sh

echo "== The i386 variant: static test programs under qemu-i386"
cmake --preset i386
cmake --build --preset i386 -j "$jobs"
run_tests i386 -j "$jobs"

print_summaries
