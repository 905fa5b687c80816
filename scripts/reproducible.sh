#!/usr/bin/env bash
# Builds the shipped files twice from the same commit, in two folders and one
# after the other, and compares every byte: the native programs and modules,
# the manual pages, the Debian packages, both Windows DLLs and the Windows
# release archive. Also checks that neither build's folder is named inside
# any of them.
#
#   scripts/reproducible.sh
#
# Both builds are clones of the commit under /tmp, their tests off, without
# ccache: with a base folder set, ccache hands the compiler relative source
# paths, which the debug information then records, so a build through it
# differs from one without it.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
commit=$(git rev-parse HEAD)

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "warning: uncommitted changes are not built; both builds are of $(git rev-parse --short HEAD)" >&2
fi

scratch=$(mktemp -d /tmp/ostrel-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

build_in() {
    local folder=$1
    echo "== building $commit in $folder"
    git clone --quiet --shared --no-checkout "$source_dir" "$folder"
    git -C "$folder" checkout --quiet --detach "$commit"
    (
        cd "$folder"
        unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
        export CCACHE_DISABLE=1
        {
            cmake --preset native -G Ninja -DOSTREL_BUILD_TESTS=OFF
            cmake --build --preset native -j2 --target package
            cmake --preset win32 -DOSTREL_BUILD_WINDOWS_TESTS=OFF
            cmake --build --preset win32 -j2 --target ostrel_plugin
            cmake --preset win64 -DOSTREL_BUILD_WINDOWS_TESTS=OFF
            cmake --build --preset win64 -j2 --target windows_release_archive
        } >"$folder.log" 2>&1 || { tail -40 "$folder.log"; exit 1; }
    )
}
# Folders of different lengths, so that nothing may depend on where a build is.
first=$scratch/a
second=$scratch/second-build-in-another-folder
build_in "$first"
build_in "$second"

version=$(sed -n 's/^project(OstrelStrata VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
shipped=(
    native/bin/ostrel-render native/bin/ostrel-farm native/bin/OstrelStrata.so
    native/frei0r-1/ostrelstrata.so native/gegl-0.4/ostrelstrata.so
    native/gimp-2.0/plug-ins/ostrelstrata/ostrelstrata
    native/man/ostrel-render.1.gz native/man/ostrel-farm.1.gz
    "native/package/ostrelstrata_${version}_amd64.deb"
    "native/package/frei0r-ostrelstrata_${version}_amd64.deb"
    "native/package/gegl-ostrelstrata_${version}_amd64.deb"
    "native/package/gimp-ostrelstrata_${version}_amd64.deb"
    win32/OstrelStrata.aex "win64/OstrelStrata(64bit).aex"
    "win64/OstrelStrata-${version}-windows.zip"
)
failures=0
for file in "${shipped[@]}"; do
    one=$first/build/$file
    other=$second/build/$file
    if ! cmp -s "$one" "$other"; then
        echo "DIFFERS: $file ($(cmp "$one" "$other" 2>&1 | head -1))"
        failures=$((failures + 1))
    fi
    if grep -q -a -F -e "$first" -e "$second" -e "$scratch" "$one" "$other"; then
        echo "NAMES ITS BUILD FOLDER: $file"
        failures=$((failures + 1))
    fi
    echo "$(sha256sum "$one" | cut -c1-16)  $file"
done
if [ $failures -ne 0 ]; then
    trap - EXIT
    echo "reproducibility check FAILED: $failures problems; the two builds are in $scratch" >&2
    exit 1
fi
echo "reproducible: ${#shipped[@]} files byte-identical across two builds"
