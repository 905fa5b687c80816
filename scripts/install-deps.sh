#!/usr/bin/env bash
# Installs the Debian packages that are missing, so a second run costs nothing.
#
#   scripts/install-deps.sh            everything that building and testing need
#   scripts/install-deps.sh renderer   only what building and running ostrel-render needs
#   scripts/install-deps.sh package    what building every part and the Debian packages needs
set -euo pipefail

# Building the renderer and the effect module, and reading and writing images.
renderer_packages=(
    build-essential cmake ninja-build pkg-config
    libopenimageio-dev zlib1g-dev
)

# Every part: the frei0r filter, the GEGL operation, the GIMP plug-in; and
# what CPack's dependency reading needs.
part_packages=(
    frei0r-plugins-dev libgegl-dev libgimp2.0-dev dpkg-dev file
)

# The tests, the fuzz targets, the benchmarks, and the Windows and i386 builds
# with their runners.
test_packages=(
    python3
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    openimageio-tools
    g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
    wine64 wine32:i386 qemu-user g++-multilib python3-pefile
    clang libclang-rt-14-dev llvm-14
    ffmpeg melt frei0r-plugins-dev
    slurm-wlm munge
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav
    kdenlive shotcut xvfb
    libgegl-dev gegl gimp libgimp2.0-dev dbus-daemon xdotool
    dpkg-dev file lintian man-db groff-base
)

case "${1:-all}" in
    renderer) packages=("${renderer_packages[@]}") ;;
    package) packages=("${renderer_packages[@]}" "${part_packages[@]}") ;;
    all) packages=("${renderer_packages[@]}" "${part_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: $0 [renderer|package]" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    # wine32, which runs the i386 DLL, comes from the i386 architecture.
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
