#!/usr/bin/env bash
# The window driven from outside as a user drives it, on a private X server:
# File > Open with the path typed into the real dialog, the caption checked,
# a line typed into the text, File > Save As over an existing file with the
# overwrite question answered Yes, the RTF read back by unrtf; then Options >
# Import > Unpack Documents, a .docx cut inside its text opened and saved as
# RTF, which LibreOffice reads back with every character of the paragraphs
# that survived; File > Exit.
# Usage: open-edit-save.sh GLIMWICK
set -euo pipefail

glimwick=$1
fixtures=$(cd "$(dirname "$0")/../recovery/fixtures" && pwd)
step_timeout=20 # seconds for any one window, question or file to appear

for tool in Xvfb xdotool unrtf soffice timeout; do
    command -v "$tool" >/dev/null || {
        echo "needs $tool: scripts/setup installs it" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/glimwick-e2e.XXXXXX")
work=$(cd "$work" && pwd -P) # the dialog hands back clean paths
xvfb_pid=
app_pid=

cleanup() {
    local status=$?
    set +e # a process already gone must not cut the cleanup short
    trap - EXIT INT TERM
    for pid in $app_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "FAILED: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        echo "windows on the screen:" >&2
        for w in $(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null); do
            echo "  $w: $(timeout 5 xdotool getwindowname "$w" 2>/dev/null)" >&2
        done
    fi
    if [ -s "$work/glimwick.log" ]; then
        echo "glimwick's output:" >&2
        sed 's/^/  /' "$work/glimwick.log" >&2
    fi
    exit 1
}

x() { timeout "$step_timeout" xdotool "$@"; }

# The id of the shown window whose name is exactly $1, once there is one.
# xdotool's own --sync wait gives up when a window vanishes while it looks
# (a dialog closing), so look again until the time is up.
found=
find_window() {
    found=$(x search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$found" ]
}
window_named() {
    wait_until "no window \"$1\"" find_window "$1"
    echo "$found"
}

# Without a window manager nothing moves the keyboard focus: give it to the
# window before typing, as a click on it would.
focus() { x windowfocus --sync "$1" || fail "cannot focus window $1"; }

# Waits until the command succeeds, checking every tenth of a second.
wait_until() {
    local what=$1
    shift
    local tries=$((step_timeout * 10))
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$what within ${step_timeout}s"
        sleep 0.1
    done
}

start_x_server() {
    # -displayfd picks a free display and writes its number once the server
    # accepts connections, so tests running side by side never collide.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until "Xvfb did not start" grep -q '^[0-9]' "$work/display"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

start_glimwick() {
    mkdir -m 700 "$work/home" "$work/runtime"
    HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
        env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY "$glimwick" >"$work/glimwick.log" 2>&1 &
    app_pid=$!
}

caption_is() { [ "$(x getwindowname "$main")" = "$1" ]; }

# Opens the menu File and chooses an item by its underlined letter.
file_menu() {
    focus "$main"
    x key alt+f
    x key "$1"
}

# Types a full path into a file dialog's name field and confirms it.
answer_file_dialog() {
    local dialog
    dialog=$(window_named "$1")
    focus "$dialog"
    x key ctrl+a # the name field has the focus; replace what it offers
    x type --delay 15 "$2"
    x key Return
}

# Options has no access key: the menu two to the right of File. Its first
# item, Import, opens with its own first item selected.
unpack_documents_item() {
    focus "$main"
    x key alt+f Right Right Right
    x key Down Down Return # past the second set and the separator
}

# The text as LibreOffice reads it, without its byte order mark and the
# blanks at the ends of lines.
libreoffice_text() {
    timeout 120 soffice "-env:UserInstallation=file://$work/profile" --headless \
        --convert-to 'txt:Text (encoded):UTF8' --outdir "$work/read" "$1" >/dev/null 2>&1 ||
        fail "LibreOffice could not read $1"
    sed '1s/^\xEF\xBB\xBF//; s/[[:blank:]]*$//' "$work/read/$(basename "${1%.*}").txt"
}

rtf_text() {
    # unrtf --text prints a few comment lines and a rule, then the text.
    unrtf --text "$1" | sed '1,/^-----------------$/d'
}

# A damaged-looking source: control bytes and bytes above 0x7E amid the
# text, CR LF and lone CR breaks, an empty line, no break at the end.
printf 'First line\r\nSecond\000 line\001\r\n\r\n\377Third\rFour\tth' >"$work/source.bin"
echo 'an older file' >"$work/saved.rtf"

start_x_server
start_glimwick
main=$(window_named Glimwick)

file_menu o
answer_file_dialog Open "$work/source.bin"
wait_until "the caption did not name the opened file" caption_is "Glimwick - $work/source.txt"

# Add a line by hand on the empty line that follows the imported ones.
focus "$main"
x key ctrl+End
x type --delay 15 'Added by hand'

file_menu a
answer_file_dialog 'Save As' "$work/saved.rtf"
question=$(window_named Confirm)
focus "$question"
x key Return # Yes

saved() { head -c 6 "$work/saved.rtf" | grep -q '^{\\rtf1'; }
wait_until "the RTF was not written" saved

expected=$'First line\nSecond line\n\nThird\nFourth\nAdded by hand'
actual=$(rtf_text "$work/saved.rtf")
[ "$actual" = "$expected" ] ||
    fail "saved text differs"$'\n'"expected:"$'\n'"$expected"$'\n'"unrtf read:"$'\n'"$actual"
caption_is "Glimwick - $work/source.txt" || fail "Save As changed the caption"

cp "$fixtures/sample-cut.docx" "$work/report.docx"
unpack_documents_item
file_menu o
answer_file_dialog Open "$work/report.docx"
wait_until "the caption did not name the unpacked document" caption_is "Glimwick - $work/report.txt"
file_menu a
answer_file_dialog 'Save As' "$work/recovered.rtf"
recovered() { head -c 6 "$work/recovered.rtf" 2>/dev/null | grep -q '^{\\rtf1'; }
wait_until "the recovered text was not saved" recovered

expected=$(sed 's/[[:blank:]]*$//' "$fixtures/expected/sample-cut.docx.txt")
actual=$(libreoffice_text "$work/recovered.rtf")
[ "$actual" = "$expected" ] ||
    fail "recovered text differs"$'\n'"expected:"$'\n'"$expected"$'\n'"LibreOffice read:"$'\n'"$actual"

file_menu x
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until "File > Exit did not end the program" exited
wait "$app_pid" || fail "the program exited with status $?"
app_pid=
echo "open, edit, save as, unpack a document and exit: passed"
