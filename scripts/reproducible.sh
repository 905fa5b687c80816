#!/usr/bin/env bash
# Builds the shipped files a second time from the same commit, in another
# folder and later, and compares every byte with the first build's: the
# native programs and modules, the manual page, the Debian package, both
# Windows DLLs and the Windows release archive. Also checks that no build's
# folder is named inside any of them.
#
#   scripts/reproducible.sh
#
# The first build is the one in build/ (native, win32, win64, as
# scripts/test.sh leaves them; the package and the archive are made here if
# missing). The second is made without ccache, its tests off, in a clone of
# the commit under /tmp. A first build through ccache cannot hide a
# difference: the second compiles everything itself.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "warning: uncommitted changes; the second build uses the commit $(git rev-parse --short HEAD)" >&2
fi

echo "== the first build's package and release archive"
cmake --build build/native -j2 --target package >/dev/null
cmake --build build/win64 -j2 --target windows_release_archive >/dev/null

second=$(mktemp -d /tmp/ostrel-second-build.XXXXXX)
trap 'rm -rf "$second"' EXIT
echo "== the second build, in $second/src"
git clone --quiet --shared --no-checkout "$source_dir" "$second/src"
git -C "$second/src" checkout --quiet --detach "$(git rev-parse HEAD)"
(
    cd "$second/src"
    unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    export CCACHE_DISABLE=1
    {
        cmake --preset native -G Ninja -DOSTREL_BUILD_TESTS=OFF
        cmake --build --preset native -j2 --target package
        cmake --preset win32 -DOSTREL_BUILD_WINDOWS_TESTS=OFF
        cmake --build --preset win32 -j2 --target ostrel_plugin
        cmake --preset win64 -DOSTREL_BUILD_WINDOWS_TESTS=OFF
        cmake --build --preset win64 -j2 --target windows_release_archive
    } >"$second/build.log" 2>&1 || { tail -40 "$second/build.log"; exit 1; }
)

version=$(sed -n 's/^project(OstrelStrata VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
shipped=(
    native/bin/ostrel-render native/bin/ostrel-farm native/bin/OstrelStrata.so
    native/frei0r-1/ostrelstrata.so native/man/ostrel-render.1.gz
    "native/package/ostrelstrata_${version}_amd64.deb"
    win32/OstrelStrata.aex "win64/OstrelStrata(64bit).aex"
    "win64/OstrelStrata-${version}-windows.zip"
)
failures=0
for file in "${shipped[@]}"; do
    first=build/$file
    other=$second/src/build/$file
    if ! cmp -s "$first" "$other"; then
        echo "DIFFERS: $file ($(cmp "$first" "$other" 2>&1 | head -1))"
        failures=$((failures + 1))
    fi
    for folder in "$source_dir" "$second"; do
        if grep -q -a -F "$folder" "$first" "$other"; then
            echo "NAMES A BUILD FOLDER ($folder): $file"
            failures=$((failures + 1))
        fi
    done
    echo "$(sha256sum "$first" | cut -c1-16)  $file"
done
if [ $failures -ne 0 ]; then
    echo "reproducibility check FAILED: $failures problems" >&2
    exit 1
fi
echo "reproducible: ${#shipped[@]} files byte-identical across two builds"
