#!/usr/bin/env bash
# tests/packaging/check.sh BUILD_DIR
# Checks the packages `./tonvel package` made, without installing anything into the
# machine: lintian, the Debian package's contents, and the programs and plug-ins run
# from the package unpacked into a scratch root; then the archive's installer into a
# scratch prefix and out again.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SRC="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)"
URI="https://tonvel.audio/plugins/tonvel"

shopt -s nullglob
debs=("$BUILD"/packages/tonvel_*.deb)
archives=("$BUILD"/packages/tonvel-*.tar.gz)
[ ${#debs[@]} -eq 1 ] && [ ${#archives[@]} -eq 1 ] \
    || { echo "expected one .deb and one .tar.gz in $BUILD/packages (run ./tonvel package)" >&2; exit 1; }
DEB="${debs[0]}"
ARCHIVE="${archives[0]}"

SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
pass() { echo "  ok: $*"; }
fail() { echo "  FAILED: $*" >&2; failures=$((failures + 1)); }

echo "package: $(basename "$DEB")"

# Warnings fail too: every one kept must be overridden in the package with its reason.
if said="$(lintian --fail-on error,warning --tag-display-limit 0 "$DEB" 2>&1)"; then
    pass "lintian: no errors or warnings"
else
    fail "lintian"
fi
grep -v 'running with root privileges' <<<"$said" || true

# The exact list of files: one missing and one that should not ship both count.
expected="$SCRATCH/expected" actual="$SCRATCH/actual"
sort >"$expected" <<'EOF'
./usr/bin/Tonvel
./usr/bin/tonvel-render
./usr/lib/lv2/Tonvel.lv2/dsp.ttl
./usr/lib/lv2/Tonvel.lv2/libTonvel.so
./usr/lib/lv2/Tonvel.lv2/manifest.ttl
./usr/lib/lv2/Tonvel.lv2/ui.ttl
./usr/lib/vst3/Tonvel.vst3/Contents/x86_64-linux/Tonvel.so
./usr/share/applications/tonvel.desktop
./usr/share/bash-completion/completions/tonvel-render
./usr/share/doc/tonvel/changelog.gz
./usr/share/doc/tonvel/copyright
./usr/share/icons/hicolor/128x128/apps/tonvel.png
./usr/share/icons/hicolor/256x256/apps/tonvel.png
./usr/share/icons/hicolor/48x48/apps/tonvel.png
./usr/share/icons/hicolor/scalable/apps/tonvel.svg
./usr/share/man/man1/Tonvel.1.gz
./usr/share/man/man1/tonvel-render.1.gz
EOF
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | sort >"$actual"
if diff -u "$expected" "$actual"; then pass "dpkg-deb -c: the expected $(wc -l <"$expected") files"; else fail "package contents"; fi

ROOT="$SCRATCH/root"
dpkg-deb -x "$DEB" "$ROOT"

# One version: the package's, the renderer's and what the formats report in a host.
version="$(dpkg-deb -f "$DEB" Version)"
line="$("$ROOT/usr/bin/tonvel-render" --version)" || fail "tonvel-render --version exits non-zero"
if [[ "$line" =~ ^tonvel-render\ ${version//./\\.}\ \(JUCE\ [0-9.]+\)$ ]]; then
    pass "tonvel-render --version: $line"
else
    fail "tonvel-render --version printed '$line', the package is $version"
fi
if TONVEL_PACKAGE_ROOT="$ROOT" "$BUILD/tests/tonvel_host_tests" \
        --gtest_filter='Version.ThePackagedFormatsLoadAndReportTheProjectVersion' >"$SCRATCH/host.log" 2>&1 \
        && grep -q '^\[       OK \] Version.ThePackaged' "$SCRATCH/host.log"; then
    pass "the framework's hosts load the packaged VST3 and LV2, version $version"
else
    cat "$SCRATCH/host.log" >&2
    fail "the packaged plug-ins in the framework's hosts"
fi

# The packaged renderer writes the very file the build's renderer writes.
"$ROOT/usr/bin/tonvel-render" "$SRC/examples/bassline.wav" "$SCRATCH/packaged.wav" --quiet
"$BUILD/source/app/tonvel-render" "$SRC/examples/bassline.wav" "$SCRATCH/built.wav" --quiet
if cmp -s "$SCRATCH/packaged.wav" "$SCRATCH/built.wav"; then
    pass "the packaged tonvel-render renders the example as the build does"
else
    fail "the packaged renderer's output differs from the build's"
fi

# Read whole before matching: under pipefail, grep -q quitting at the first match can
# end lv2info with SIGPIPE and fail the pipeline on a plug-in it did find.
described="$(LV2_PATH="$ROOT/usr/lib/lv2" lv2info "$URI" 2>&1 || true)"
if grep -q 'Name: *Tonvel' <<<"$described"; then
    pass "lv2info finds $URI in the package"
else
    fail "lv2info does not find the packaged LV2:"
    head -n 20 <<<"$described" >&2
fi

for page in "$ROOT"/usr/share/man/man1/*.1.gz; do
    warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
    if [ -z "$warnings" ]; then pass "man -l $(basename "$page")"; else fail "man -l $(basename "$page"): $warnings"; fi
done
if command -v desktop-file-validate >/dev/null 2>&1; then
    if desktop-file-validate "$ROOT/usr/share/applications/tonvel.desktop"; then
        pass "desktop-file-validate"
    else
        fail "desktop-file-validate"
    fi
fi

# The archive: the same tree (the desktop's caches that its installer refreshes are
# the desktop's files, not ours), and its installer into a prefix and out again.
echo "archive: $(basename "$ARCHIVE")"
tar -xzf "$ARCHIVE" -C "$SCRATCH"
unpacked=("$SCRATCH"/tonvel-*/)
tree="${unpacked[0]}"
(cd "$tree" && find usr -type f | sed 's|^|./|' | sort) >"$actual"
if diff -u "$expected" "$actual"; then pass "the archive holds the package's files under usr/"; else fail "archive contents"; fi

PREFIX="$SCRATCH/prefix"
"$tree/install.sh" "$PREFIX" >/dev/null
for f in bin/tonvel-render bin/Tonvel lib/vst3/Tonvel.vst3/Contents/x86_64-linux/Tonvel.so \
    lib/lv2/Tonvel.lv2/manifest.ttl share/man/man1/tonvel-render.1.gz share/applications/tonvel.desktop; do
    [ -e "$PREFIX/$f" ] || fail "install.sh did not install $f"
done
if [ -n "$line" ] && [ "$("$PREFIX/bin/tonvel-render" --version)" = "$line" ]; then pass "install.sh into a prefix"; else fail "the installed renderer"; fi
"$tree/install.sh" --uninstall "$PREFIX" >/dev/null
left="$(find "$PREFIX" -type f ! -name '*.cache')"
if [ -z "$left" ]; then pass "install.sh --uninstall removes every file"; else fail "left after --uninstall: $left"; fi

# Without a prefix: a user's own places.
HOME_DIR="$SCRATCH/home"
mkdir -p "$HOME_DIR"
HOME="$HOME_DIR" "$tree/install.sh" >/dev/null
for f in .local/bin/tonvel-render .vst3/Tonvel.vst3/Contents/x86_64-linux/Tonvel.so .lv2/Tonvel.lv2/libTonvel.so \
    .local/share/man/man1/tonvel-render.1.gz .local/share/bash-completion/completions/tonvel-render; do
    [ -e "$HOME_DIR/$f" ] || fail "install.sh without a prefix did not install ~/$f"
done
HOME="$HOME_DIR" "$tree/install.sh" --uninstall >/dev/null
left="$(find "$HOME_DIR" -type f ! -name '*.cache')"
if [ -z "$left" ]; then pass "install.sh into ~/.local, ~/.vst3 and ~/.lv2, and out again"; else fail "left in the home: $left"; fi

if [ "$failures" -ne 0 ]; then
    echo "package check: $failures failed" >&2
    exit 1
fi
echo "package check: passed"
