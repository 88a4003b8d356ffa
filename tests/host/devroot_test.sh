#!/usr/bin/env bash
# Host-side checks of scripts/devroot and scripts/viewer: they run on the machine itself, not inside
# the build root, because what they test is how the root shows the host's files, display and folders.
#
#   tests/host/devroot_test.sh        (scripts/test runs it after the tests inside the root)
#
# Every check works in a fresh folder under /tmp, outside the checkout, and no mount below the root may
# be left on the host afterwards. Exits 1 at the first failed check.
set -uo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${VEXA_BUILD_DIR:-$checkout/build}
devroot=$checkout/scripts/devroot
viewer=$checkout/scripts/viewer

failures=0
pass() { echo "devroot_test: ok: $*"; }
fail() { echo "devroot_test: FAILED: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=tests/host/mount_table.sh
. "$checkout/tests/host/mount_table.sh"
# only the mounts below the root: another program may mount something elsewhere meanwhile
root=$("$devroot" path)
mounts_before=$(mounts_under "$root")
work=$(mktemp -d /tmp/pellix-host-test.XXXXXX)
# the viewer keeps config.json below XDG_CONFIG_HOME, which the root passes through: the checks' own
# folder, not the user's
export XDG_CONFIG_HOME=$work/config
xvfb_pid=""
cleanup()
{
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

in_root() { "$devroot" run -- "$@"; }

# what the checks run (already built after a normal scripts/test; --label host alone builds it)
if [ ! -f "$build/CMakeCache.txt" ]; then
    in_root cmake -S "$checkout" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
in_root cmake --build "$build" --target pellix-viewer make-demo-scene splat-convert png-probe >/dev/null || {
    echo "devroot_test: the build failed" >&2
    exit 1
}

# 1. The tools read and write files in /tmp, by absolute and by relative path.
mkdir -p "$work/scenes" "$work/run"
if in_root "$build/tools/make-demo-scene" "$work/scenes/demo.ply" >/dev/null &&
    (cd "$work/scenes" && in_root "$build/tools/splat-convert" demo.ply "$work/scenes/demo.spz" >/dev/null) &&
    [ -s "$work/scenes/demo.spz" ]; then
    pass "splat-convert converted a file in /tmp into another one"
else
    fail "splat-convert on files in /tmp"
fi

# 2. No display: the viewer runs under its own Xvfb, ends by itself after the screenshot and writes it
# into the caller's folder; the scene is named relative to that folder.
status=0
# a HOME of the checks' own too: a config.json the user already has in ~/.config would come first
mkdir -p "$work/home"
(cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" timeout 600 "$viewer" ../scenes/demo.ply \
    --screenshot 3 >"$work/viewer-no-display.log" 2>&1) || status=$?
probe=$(in_root "$build/tests/viewer/png-probe" "$work/run/screenshot-1.png" 2>&1 || true)
colours=$(echo "$probe" | sed -n 's/.*colours=\([0-9]*\).*/\1/p')
if [ $status = 0 ] && [ "${colours:-0}" -gt 20 ]; then
    pass "scripts/viewer without a display ended by itself with exit 0 and wrote screenshot-1.png ($probe)"
else
    fail "scripts/viewer without a display: exit $status, screenshot: ${probe:-none} (log: $(tail -n 5 "$work/viewer-no-display.log"))"
fi
[ -e "$checkout/screenshot-1.png" ] && fail "a screenshot landed in the checkout"
if [ -s "$XDG_CONFIG_HOME/VexaViewer/config.json" ]; then
    pass "the viewer kept its config.json below the XDG_CONFIG_HOME given to scripts/viewer"
else
    fail "no config.json below XDG_CONFIG_HOME ($XDG_CONFIG_HOME)"
fi

# 3. A desktop user's display: an X server whose socket is in the host's /tmp/.X11-unix and whose
# cookie is in a file of the user's; the viewer's window must open there.
display=""
for n in $(seq 70 99); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
in_root xauth -f "$work/xauthority" add "$display" . "$cookie" >/dev/null 2>&1
in_root sh -c 'echo $$ >"$1"; exec Xvfb "$2" -auth "$3" -screen 0 1280x800x24 -nolisten tcp' sh \
    "$work/xvfb.pid" "$display" "$work/xauthority" >"$work/xvfb.log" 2>&1 &
for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
xvfb_pid=$(cat "$work/xvfb.pid" 2>/dev/null || true)
if [ ! -S "/tmp/.X11-unix/X${display#:}" ]; then
    fail "the X server did not come up on $display ($(tail -n 3 "$work/xvfb.log"))"
else
    mkdir -p "$work/desktop"
    (cd "$work/desktop" && DISPLAY=$display XAUTHORITY=$work/xauthority VEXA_EXIT_AFTER_FRAMES=90 \
        timeout 600 "$viewer" "$work/scenes/demo.ply" --screenshot 3 >"$work/viewer-desktop.log" 2>&1) &
    viewer_job=$!
    window=""
    for _ in $(seq 600); do
        window=$(DISPLAY=$display XAUTHORITY=$work/xauthority in_root xdotool search --name 'Pellix Viewer' 2>/dev/null || true)
        [ -n "$window" ] && break
        kill -0 $viewer_job 2>/dev/null || break
        sleep 0.5
    done
    status=0
    wait $viewer_job || status=$?
    if [ -n "$window" ] && [ $status = 0 ] && [ -s "$work/desktop/screenshot-1.png" ]; then
        pass "the window opened on the host's display $display and the screenshot was written"
    else
        fail "viewer on $display: window '${window}', exit $status (log: $(tail -n 5 "$work/viewer-desktop.log"))"
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    xvfb_pid=""
fi

# 4. Nothing of the root's stays mounted on the host.
mounts_after=$(mounts_under "$root")
if [ "$mounts_before" = "$mounts_after" ]; then
    pass "no mount below $root was left on the host"
else
    fail "mounts left on the host: $(diff <(echo "$mounts_before") <(echo "$mounts_after") | head -n 5)"
fi

[ $failures = 0 ] || exit 1
echo "devroot_test: all checks passed"
