#!/usr/bin/env bash
# Builds the Debian packages of a native build (ostrelstrata, frei0r-,
# gegl- and gimp-ostrelstrata), checks each with lintian and its list of
# files, unpacks them into a scratch root (dpkg -x) and uses them from there
# as an installed system would: ostrel-render finds its effect module in the
# private library folder and renders the sample, ffmpeg and GStreamer find
# the frei0r filter in lib/frei0r-1, gegl the operation, man renders the
# manual pages.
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

echo "== Debian packages"
rm -f "$build"/package/*.deb   # those of an earlier build would be counted
# The per-user options that an earlier README put in the build folder's cache
# must not reach a package: they are left there while it is built.
cmake -DOSTREL_GIMP_INSTALL_DIR="$HOME/.config/GIMP/2.10/plug-ins" \
    -DOSTREL_GEGL_INSTALL_DIR=share/gegl-0.4/plug-ins "$build" >"$build/package.log" 2>&1 ||
    { tail -40 "$build/package.log"; fail "configure"; }
built=0
cmake --build "$build" -j2 --target package >>"$build/package.log" 2>&1 && built=1
cmake -U OSTREL_GIMP_INSTALL_DIR -U OSTREL_GEGL_INSTALL_DIR "$build" >/dev/null 2>&1 || true
[ $built = 1 ] || { tail -40 "$build/package.log"; fail "cpack"; }
packages=(ostrelstrata frei0r-ostrelstrata gegl-ostrelstrata gimp-ostrelstrata)
debs=()
for package in "${packages[@]}"; do
    found=("$build"/package/"${package}"_*_amd64.deb)
    [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "expected one $package .deb in $build/package: ${found[*]}"
    debs+=("${found[0]}")
    echo "built ${found[0]}"
done
[ "$(find "$build/package" -maxdepth 1 -name '*.deb' | wc -l)" -eq ${#packages[@]} ] ||
    fail "more packages than ${packages[*]}: $(ls "$build/package")"
deb=${debs[0]}
for each in "${debs[@]}"; do dpkg-deb --info "$each" | sed -n '/Package:/,$p'; done

# Dependencies come from what the binaries link; the renderer needs no GIMP.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libopenimageio; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
! grep -q -e gimp -e gegl <<<"$depends" || fail "the renderer depends on GIMP or GEGL: $depends"
grep -q "libgegl" <<<"$(dpkg-deb --field "${debs[2]}" Depends)" || fail "gegl-ostrelstrata's Depends"
grep -q "gegl-ostrelstrata (= " <<<"$(dpkg-deb --field "${debs[3]}" Depends)" ||
    fail "gimp-ostrelstrata does not depend on the operation's package"

echo "== lintian"
# Every tag that remains is overridden in packaging/lintian/PACKAGE, with the
# reason beside it; errors, warnings and informational tags fail.
lintian --fail-on error,warning,info --info --display-info "${debs[@]}" || fail "lintian"

echo "== only /usr, each file in one package"
# Whatever the build folder's cache holds (a per-user set-up before, say),
# a package holds nothing but folders and files under /usr.
for each in "${debs[@]}"; do
    outside=$(dpkg-deb --contents "$each" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
    [ -z "$outside" ] || fail "$(basename "$each") holds files outside /usr: $outside"
done
duplicates=$(for each in "${debs[@]}"; do dpkg-deb --contents "$each" | awk '$1 !~ /^d/ {print $6}'; done | sort | uniq -d)
[ -z "$duplicates" ] || fail "files in more than one package: $duplicates"

scratch=$(mktemp -d /tmp/ostrel-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
for each in "${debs[@]}"; do dpkg -x "$each" "$root"; done

echo "== the files where they belong"
in_package() {
    dpkg-deb --contents "$1" | awk '{print $6}' | grep -qx "./$2" || fail "no /$2 in $(basename "$1")"
}
for file in usr/bin/ostrel-render usr/bin/ostrel-farm usr/lib/ostrelstrata/OstrelStrata.so \
    usr/share/man/man1/ostrel-render.1.gz usr/share/man/man1/ostrel-farm.1.gz \
    usr/share/doc/ostrelstrata/README.md usr/share/doc/ostrelstrata/copyright \
    usr/share/doc/ostrelstrata/changelog.gz; do
    in_package "${debs[0]}" "$file"
done
# Every page of docs/, and every picture that README and the pages show, where
# their relative links find it.
for page in docs/*.md; do
    in_package "${debs[0]}" "usr/share/doc/ostrelstrata/$page"
done
for picture in $(grep -o '!\[[^]]*\]([^)]*)' README.md docs/*.md |
    sed -E 's|^([^:]*):.*\]\(([^)]*)\)$|\1 \2|' |
    while read -r page target; do realpath -m --relative-to=. "$(dirname "$page")/$target"; done |
    sort -u); do
    in_package "${debs[0]}" "usr/share/doc/ostrelstrata/$picture"
done
for file in usr/lib/frei0r-1/ostrelstrata.so usr/share/kdenlive/effects/frei0r_ostrelstrata.xml \
    usr/share/shotcut/qml/filters/ostrelstrata/meta.qml usr/share/shotcut/qml/filters/ostrelstrata/ui.qml; do
    in_package "${debs[1]}" "$file"
done
in_package "${debs[2]}" "usr/lib/x86_64-linux-gnu/gegl-0.4/ostrelstrata.so"
in_package "${debs[3]}" "usr/lib/gimp/2.0/plug-ins/ostrelstrata/ostrelstrata"
for index in 1 2 3; do
    in_package "${debs[$index]}" "usr/share/doc/${packages[$index]}/copyright"
    in_package "${debs[$index]}" "usr/share/doc/${packages[$index]}/changelog.gz"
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
    gegl_dir=$root/usr/lib/x86_64-linux-gnu/gegl-0.4
    GEGL_PATH=$gegl_dir gegl --exists ostrel:strata || fail "gegl does not find ostrel:strata in $gegl_dir"
fi

echo "== man renders the installed pages"
for page in ostrel-render ostrel-farm; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
        >"$scratch/man.txt" 2>"$scratch/man-warnings.txt" || fail "man -l $page"
    [ ! -s "$scratch/man-warnings.txt" ] || fail "man warns: $(cat "$scratch/man-warnings.txt")"
    grep -q "EXIT STATUS" "$scratch/man.txt" || fail "$page's page has no EXIT STATUS"
done

if [ "${OSTREL_APT_INSTALL_TEST:-0}" = 1 ]; then
    echo "== apt-get install, then purge"
    for package in "${packages[@]}"; do
        ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package is installed already"
    done
    # Where a package can put files (other helpers' builds in /tmp and /work
    # come and go meanwhile).
    listing() { { find /usr /etc /opt /var /root -xdev 2>/dev/null || true; } | sort; }
    listing >"$scratch/before.txt"
    absolute=()
    for each in "${debs[@]}"; do absolute+=("$(realpath "$each")"); done
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${absolute[@]}" >/dev/null
    ostrel-render --quiet examples/sample.png "$scratch/apt.png" || fail "installed ostrel-render"
    cmp "$scratch/apt.png" "$scratch/built.png" || fail "installed ostrel-render's picture"
    man -w ostrel-render >/dev/null || fail "man does not find ostrel-render(1)"
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=64x32:rate=5:duration=0.2" \
        -vf "format=rgba,frei0r=ostrelstrata" -f null - || fail "ffmpeg without FREI0R_PATH"
    gegl --exists ostrel:strata || fail "gegl does not find the installed operation"
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq "${packages[@]}" >/dev/null
    listing >"$scratch/after.txt"
    # Only the package manager's own records, caches and logs may differ.
    if diff "$scratch/before.txt" "$scratch/after.txt" | grep '^[<>]' |
        grep -v -e '^. /var/log/' -e '^. /var/cache/' -e '^. /var/lib/dpkg/' -e '^. /var/lib/apt/' \
            -e '^. /root/.cache/' -e '^. /root/.ccache/'; then
        fail "apt-get remove --purge left these"
    fi
    echo "installed, used and purged without leftovers"
fi

echo "package checks passed: ${debs[*]}"
