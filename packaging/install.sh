#!/bin/sh
# Installs Tonvel from this archive, or removes it again.
#
#   ./install.sh [PREFIX]              install
#   ./install.sh --uninstall [PREFIX]  remove what this archive installs
#
# Without PREFIX the programs, manual pages, completion, desktop entry and icons go
# into ~/.local and the plug-ins into ~/.vst3 and ~/.lv2, where hosts look for a
# user's plug-ins. With PREFIX (for example /usr/local) everything goes under it,
# the plug-ins into PREFIX/lib/vst3 and PREFIX/lib/lv2.
set -eu

HERE="$(cd "$(dirname "$0")" && pwd)"
TREE="$HERE/usr"

say() { printf 'tonvel: %s\n' "$*"; }
fail() { printf 'tonvel: %s\n' "$*" >&2; exit 2; }

uninstall=false
if [ "${1:-}" = "--uninstall" ]; then
    uninstall=true
    shift
fi
case "${1:-}" in
    -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) fail "unknown option $1 (see --help)" ;;
esac
[ $# -le 1 ] || fail "too many arguments (see --help)"
[ -d "$TREE/bin" ] || fail "$TREE/bin is missing: run this script from the unpacked archive"

if [ $# -eq 1 ]; then
    case "$1" in
        /*) PREFIX="$1" ;;
        *) PREFIX="$(pwd)/$1" ;;
    esac
    VST3_DIR="$PREFIX/lib/vst3"
    LV2_DIR="$PREFIX/lib/lv2"
else
    [ -n "${HOME:-}" ] || fail "HOME is not set: name a PREFIX"
    PREFIX="$HOME/.local"
    VST3_DIR="$HOME/.vst3"
    LV2_DIR="$HOME/.lv2"
fi

# The archive's own file list is the list of what to remove, so nothing that another
# program put beside ours is touched.
remove_tree_files() { # SOURCE_DIR DEST_DIR
    (cd "$1" && find . -type f) | while IFS= read -r f; do
        rm -f "$2/${f#./}"
    done
}

# Menus and icon themes see the change at once where their caches are kept.
refresh_caches() {
    if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$PREFIX/share/applications" ]; then
        update-desktop-database -q "$PREFIX/share/applications" 2>/dev/null || true
    fi
    if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$PREFIX/share/icons/hicolor/index.theme" ]; then
        gtk-update-icon-cache -q -t "$PREFIX/share/icons/hicolor" 2>/dev/null || true
    fi
}

if $uninstall; then
    rm -rf "$VST3_DIR/Tonvel.vst3" "$LV2_DIR/Tonvel.lv2"
    remove_tree_files "$TREE/bin" "$PREFIX/bin"
    remove_tree_files "$TREE/share" "$PREFIX/share"
    rmdir "$PREFIX/share/doc/tonvel" 2>/dev/null || true
    refresh_caches
    say "removed Tonvel from $PREFIX, $VST3_DIR and $LV2_DIR"
    exit 0
fi

mkdir -p "$PREFIX/bin" "$PREFIX/share" "$VST3_DIR" "$LV2_DIR"
# A bundle left by an older version must not keep files this one no longer has.
rm -rf "$VST3_DIR/Tonvel.vst3" "$LV2_DIR/Tonvel.lv2"
cp -R "$TREE/lib/vst3/Tonvel.vst3" "$VST3_DIR/"
cp -R "$TREE/lib/lv2/Tonvel.lv2" "$LV2_DIR/"
cp -R "$TREE/bin/." "$PREFIX/bin/"
cp -R "$TREE/share/." "$PREFIX/share/"
refresh_caches

say "installed the VST3 into $VST3_DIR, the LV2 into $LV2_DIR"
say "installed Tonvel and tonvel-render into $PREFIX/bin"
case ":${PATH:-}:" in
    *":$PREFIX/bin:"*) ;;
    *) say "$PREFIX/bin is not on your PATH: add it to run tonvel-render by name" ;;
esac
