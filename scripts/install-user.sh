#!/usr/bin/env bash
# Installs the GEGL operation and the GIMP plug-in for the current user, from
# a native build, or removes them again:
#
#   scripts/install-user.sh [BUILD_DIR]               default build/native
#   scripts/install-user.sh --uninstall [BUILD_DIR]
#
# The operation goes to ~/.local/share/gegl-0.4/plug-ins/ ($XDG_DATA_HOME),
# where GEGL, and so GIMP, finds a user's operations; the plug-in to the
# plug-ins folder of GIMP 2.10's profile (~/.config/GIMP/2.10, or
# $GIMP2_DIRECTORY). A profile that GIMP has not made yet is made by GIMP
# first, in batch mode: a profile folder made by anyone else lacks the data
# folders that GIMP then fails to save into at every exit. The build folder's
# configuration is not changed (the two targets are built if they are not
# already), so a package built afterwards is as it would be without this.
set -euo pipefail
cd "$(dirname "$0")/.."

uninstall=0
if [ "${1:-}" = --uninstall ]; then
    uninstall=1
    shift
fi
build=${1:-build/native}
if [ $# -gt 1 ] || [[ "$build" == -* ]]; then
    echo "usage: $0 [--uninstall] [BUILD_DIR]" >&2
    exit 2
fi

fail() {
    echo "install-user: $*" >&2
    exit 1
}

[ -n "${HOME:-}" ] || fail "HOME is not set"
gegl_folder=${XDG_DATA_HOME:-$HOME/.local/share}/gegl-0.4/plug-ins
profile=${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10
if [ -n "${GIMP2_DIRECTORY:-}" ]; then
    # GIMP reads a relative GIMP2_DIRECTORY from the home folder.
    case $GIMP2_DIRECTORY in
        /*) profile=$GIMP2_DIRECTORY ;;
        *) profile=$HOME/$GIMP2_DIRECTORY ;;
    esac
fi
operation=$gegl_folder/ostrelstrata.so
plugin_folder=$profile/plug-ins/ostrelstrata

if [ $uninstall = 1 ]; then
    rm -f "$operation" "$plugin_folder/ostrelstrata"
    [ ! -d "$plugin_folder" ] || rmdir "$plugin_folder"
    # The operation's folders, if nothing else is in them; GIMP's profile stays.
    rmdir "$gegl_folder" "$(dirname "$gegl_folder")" 2>/dev/null || true
    echo "removed $operation and $plugin_folder"
    exit 0
fi

[ -f "$build/CMakeCache.txt" ] ||
    fail "$build is not configured: cmake --preset native -G Ninja -DOSTREL_BUILD_TESTS=OFF"
cmake --build "$build" --target ostrel_gegl ostrel_gimp >/dev/null 2>"$build/install-user.log" || {
    cat "$build/install-user.log" >&2
    fail "could not build the operation and the plug-in: install libgegl-dev and libgimp2.0-dev, then configure again"
}
built_operation=$build/gegl-0.4/ostrelstrata.so
built_plugin=$build/gimp-2.0/plug-ins/ostrelstrata/ostrelstrata
[ -f "$built_operation" ] && [ -f "$built_plugin" ] || fail "no $built_operation or $built_plugin"

if [ ! -d "$profile" ]; then
    echo "GIMP has no profile in $profile yet: starting GIMP once in batch mode to make it"
    gimp=$(command -v gimp-console || command -v gimp || true)
    [ -n "$gimp" ] || fail "GIMP is not installed (apt-get install gimp)"
    session=()
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
        session=(dbus-run-session --)
    fi
    "${session[@]}" "$gimp" -i -d -f -b '(gimp-quit 0)' </dev/null >"$build/install-user.log" 2>&1 ||
        { cat "$build/install-user.log" >&2; fail "GIMP did not start"; }
    [ -d "$profile/gradients" ] || fail "GIMP did not make its profile in $profile"
fi

install -D -m 644 "$built_operation" "$operation"
install -D -m 755 "$built_plugin" "$plugin_folder/ostrelstrata"
echo "installed $operation"
echo "installed $plugin_folder/ostrelstrata"
echo "GIMP: Filters > Artistic > OstrelStrata..., and Tools > GEGL Operation; gegl: ostrel:strata"
