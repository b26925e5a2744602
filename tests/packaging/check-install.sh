#!/usr/bin/env bash
# Installs the build into a scratch root and checks what a desktop and man
# see there: exactly the listed files, a valid menu entry and AppStream data
# that point at the installed program and icon, icons of their sizes, and man
# pages that render cleanly and name every option the command knows.
# Usage: check-install.sh BUILD_DIR FILE_LIST
set -euo pipefail

build=$1
listed=$2

for tool in desktop-file-validate appstreamcli groff file; do
    command -v "$tool" >/dev/null || {
        echo "needs $tool: scripts/setup installs it" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/glimwick-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
status=0
fail() {
    echo "FAILED: $*" >&2
    status=1
}

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }

(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$work/installed"
LC_ALL=C sort "$listed" | diff -u - "$work/installed" >&2 || fail "installed files differ from the list"

entry=$root/usr/share/applications/glimwick.desktop
out=$(desktop-file-validate "$entry" 2>&1) || true
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=glimwick' "$entry" || fail "the menu entry does not start glimwick without arguments"
[ -x "$root/usr/bin/glimwick" ] || fail "no program for the menu entry"
grep -qx 'Icon=glimwick' "$entry" || fail "the menu entry does not name the glimwick icon"

# The project has no domain of its own for a reverse-DNS id; the plain id
# matches the menu entry's name, which is what software centres look up.
appstreamcli validate-tree --no-net --override=cid-desktopapp-is-not-rdns=info "$root" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli validate-tree"; }

for size in 32 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/glimwick.png
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done

render() { zcat "$1" | groff -man -Tutf8 -ww -P-cbou 2>"$work/groff.log"; }
for page in "$root"/usr/share/man/man1/*.1.gz; do
    render "$page" >/dev/null
    [ ! -s "$work/groff.log" ] || fail "$(basename "$page"): $(cat "$work/groff.log")"
done

manual=$(render "$root/usr/share/man/man1/glimwick-salvage.1.gz")
options=$("$root/usr/bin/glimwick-salvage" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$manual" ||
        fail "glimwick-salvage(1) does not mention $option"
done

[ "$status" -eq 0 ] && echo "installed tree: passed"
exit "$status"
