#!/usr/bin/env bash
# Builds the Debian package of a native build, checks it with lintian, unpacks
# it into a scratch root (dpkg -x) and uses it from there as an installed
# system would: ostrel-render finds its effect module in the private library
# folder and renders the sample, ffmpeg and GStreamer find the frei0r filter
# in lib/frei0r-1, man renders the manual page.
#
#   scripts/package.sh [BUILD_DIR]      default build/native, configured already
#
# With OSTREL_APT_INSTALL_TEST=1 it also installs the package with apt-get,
# runs the installed programs, purges the package and checks that nothing of
# it is left (run as root, on a machine where the package is not installed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

fail() {
    echo "package check FAILED: $*" >&2
    exit 1
}

echo "== Debian package"
cmake --build "$build" -j2 --target package >"$build/package.log" 2>&1 ||
    { tail -40 "$build/package.log"; fail "cpack"; }
debs=("$build"/package/ostrelstrata_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $build/package: ${debs[*]}"
deb=${debs[0]}
echo "built $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

# Dependencies come from what the binaries link.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libopenimageio; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

echo "== lintian"
# Every tag that remains is overridden in packaging/lintian-overrides, with
# the reason beside it; errors, warnings and informational tags fail.
lintian --fail-on error,warning,info --info --display-info "$deb" || fail "lintian"

scratch=$(mktemp -d /tmp/ostrel-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"

echo "== the files where they belong"
for file in usr/bin/ostrel-render usr/bin/ostrel-farm usr/lib/ostrelstrata/OstrelStrata.so \
    usr/lib/frei0r-1/ostrelstrata.so usr/share/man/man1/ostrel-render.1.gz \
    usr/share/doc/ostrelstrata/README.md usr/share/doc/ostrelstrata/copyright \
    usr/share/doc/ostrelstrata/changelog.gz; do
    [ -f "$root/$file" ] || fail "no /$file in the package"
done

echo "== ostrel-render from the scratch root"
"$root/usr/bin/ostrel-render" --quiet examples/sample.png "$scratch/installed.png" ||
    fail "the installed ostrel-render did not render the sample"
"$build/bin/ostrel-render" --quiet examples/sample.png "$scratch/built.png"
cmp "$scratch/installed.png" "$scratch/built.png" ||
    fail "the installed renderer's picture differs from the build's"
"$root/usr/bin/ostrel-render" --list-params >"$scratch/params.txt" || fail "--list-params"
grep -q -- "--edge-color" "$scratch/params.txt" || fail "--list-params lists no --edge-color"
# It was the installed module that rendered: without it the renderer has none.
mv "$root/usr/lib/ostrelstrata/OstrelStrata.so" "$scratch/"
if "$root/usr/bin/ostrel-render" --quiet examples/sample.png "$scratch/none.png" 2>"$scratch/none.txt"; then
    fail "ostrel-render rendered without its installed module"
fi
grep -q "$root/usr/bin/OstrelStrata.so" "$scratch/none.txt" || fail "$(cat "$scratch/none.txt")"
mv "$scratch/OstrelStrata.so" "$root/usr/lib/ostrelstrata/"
"$root/usr/bin/ostrel-farm" --help >/dev/null || fail "ostrel-farm --help"

echo "== ffmpeg and GStreamer find the frei0r filter in the scratch root's lib/frei0r-1"
# FREI0R_PATH replaces the default folders: only the scratch root is searched.
export FREI0R_PATH=$root/usr/lib/frei0r-1
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=320x200:rate=5:duration=0.4" \
    -vf "format=rgba,frei0r=ostrelstrata:0.1|0.1|vertical" -f framemd5 "$scratch/frames.md5" ||
    fail "ffmpeg could not apply the installed filter"
[ "$(grep -vc '^#' "$scratch/frames.md5")" -eq 2 ] || fail "ffmpeg wrote $(cat "$scratch/frames.md5")"
GST_REGISTRY=$scratch/gst-registry.bin gst-inspect-1.0 frei0r-filter-ostrelstrata >"$scratch/gst.txt" ||
    fail "gst-inspect-1.0 does not find frei0r-filter-ostrelstrata"
grep -q "edge-color" "$scratch/gst.txt" || fail "GStreamer's element has no edge-color property"
unset FREI0R_PATH

echo "== gegl finds the operation in the scratch root's GEGL folder"
if command -v gegl >/dev/null; then
    gegl_dir=$(find "$root/usr/lib" -path '*/gegl-0.4/ostrelstrata*.so' -printf '%h\n' | head -n 1)
    [ -n "$gegl_dir" ] || fail "the package holds no GEGL operation under usr/lib/*/gegl-0.4"
    GEGL_PATH=$gegl_dir gegl --exists ostrel:strata || fail "gegl does not find ostrel:strata in $gegl_dir"
fi

echo "== man renders the installed page"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/ostrel-render.1.gz" \
    >"$scratch/man.txt" 2>"$scratch/man-warnings.txt" || fail "man -l"
[ ! -s "$scratch/man-warnings.txt" ] || fail "man warns: $(cat "$scratch/man-warnings.txt")"
grep -q "EXIT STATUS" "$scratch/man.txt" || fail "the page has no EXIT STATUS"

if [ "${OSTREL_APT_INSTALL_TEST:-0}" = 1 ]; then
    echo "== apt-get install, then purge"
    ! dpkg-query -W ostrelstrata >/dev/null 2>&1 || fail "ostrelstrata is installed already"
    # Where a package can put files (other helpers' builds in /tmp and /work
    # come and go meanwhile).
    listing() { { find /usr /etc /opt /var /root -xdev 2>/dev/null || true; } | sort; }
    listing >"$scratch/before.txt"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
    ostrel-render --quiet examples/sample.png "$scratch/apt.png" || fail "installed ostrel-render"
    cmp "$scratch/apt.png" "$scratch/built.png" || fail "installed ostrel-render's picture"
    man -w ostrel-render >/dev/null || fail "man does not find ostrel-render(1)"
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=64x32:rate=5:duration=0.2" \
        -vf "format=rgba,frei0r=ostrelstrata" -f null - || fail "ffmpeg without FREI0R_PATH"
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq ostrelstrata >/dev/null
    listing >"$scratch/after.txt"
    # Only the package manager's own records, caches and logs may differ.
    if diff "$scratch/before.txt" "$scratch/after.txt" | grep '^[<>]' |
        grep -v -e '^. /var/log/' -e '^. /var/cache/' -e '^. /var/lib/dpkg/' -e '^. /var/lib/apt/' \
            -e '^. /root/.cache/' -e '^. /root/.ccache/'; then
        fail "apt-get remove --purge left these"
    fi
    echo "installed, used and purged without leftovers"
fi

echo "package checks passed: $deb"
