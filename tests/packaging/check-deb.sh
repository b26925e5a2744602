#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it: exactly the listed
# files, the shared libraries it needs declared in Depends (worked out by
# dpkg-shlibdeps), and programs that still run after stripping.
# Usage: check-deb.sh CPACK_CONFIG FILE_LIST
set -euo pipefail

config=$1
listed=$2

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || {
        echo "needs $tool: scripts/setup installs it" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/glimwick-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAILED: $*" >&2
    status=1
}

cpack -G DEB --config "$config" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/glimwick_*_"$(dpkg --print-architecture)".deb)
[ -f "${debs[0]}" ] || { echo "FAILED: no package in $work" >&2; ls "$work" >&2; exit 1; }
deb=${debs[0]}

dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort >"$work/packed"
LC_ALL=C sort "$listed" | diff -u - "$work/packed" >&2 || fail "packed files differ from the list"

[ "$(dpkg-deb -f "$deb" Package)" = glimwick ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n' <<<"$depends" | awk '{ print $1 }')
# libqt6gui6 also holds the X11 platform plugin the window is shown with;
# fonts-freefont-ttf the face that stands in for MS Sans Serif.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-freefont-ttf; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
if grep -q -- '-dev$' <<<"$names"; then
    fail "Depends names a development package: $depends"
fi

dpkg-deb -x "$deb" "$work/root"
printf 'kept\rline\n' >"$work/input"
[ "$("$work/root/usr/bin/glimwick-salvage" "$work/input")" = $'kept\nline' ] ||
    fail "the packed glimwick-salvage does not run"

[ "$status" -eq 0 ] && echo "package $(basename "$deb"): passed, Depends: $depends"
exit "$status"
