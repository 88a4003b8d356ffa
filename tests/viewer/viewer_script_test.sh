#!/usr/bin/env bash
# scripts/viewer's own arguments: --help prints the usage, and a run without a display and without
# --screenshot (which nobody could see) is refused. Both are answered before anything is built: the
# build folder given here holds no build, so a script that went on to build fails instead of hanging.
#
#   tests/viewer/viewer_script_test.sh SCRIPT
set -uo pipefail
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/viewer-script-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
: >"$work/CMakeCache.txt" # not a build: "cmake --build" fails at once

failures=0
# run NAME EXPECTED_EXIT TEXT [ENV...] -- ARGS...: the exit code, and TEXT in what it printed
run()
{
    local name=$1 expected=$2 text=$3
    shift 3
    local env=()
    while [ "$1" != "--" ]; do
        env+=("$1")
        shift
    done
    shift
    local status=0
    (cd "$work" && env "${env[@]}" VEXA_IN_DEVROOT=1 VEXA_BUILD_DIR="$work" timeout 60 "$script" "$@") \
        >"$work/out.txt" 2>&1 || status=$?
    if [ "$status" = "$expected" ] && grep -qF -- "$text" "$work/out.txt"; then
        echo "ok: $name"
    else
        echo "FAILED: $name: exit $status (expected $expected), output:" >&2
        sed 's/^/    /' "$work/out.txt" >&2
        failures=$((failures + 1))
    fi
}

run "--help prints the usage" 0 "Usage: scripts/viewer" DISPLAY=:99 -- --help
run "-h prints the usage" 0 "Usage: scripts/viewer" DISPLAY=:99 -- -h
run "--help without a display prints the usage" 0 "Usage: scripts/viewer" -u DISPLAY -u WAYLAND_DISPLAY -- --help
run "a file without a display nor --screenshot is refused" 2 "nothing would be visible" \
    -u DISPLAY -u WAYLAND_DISPLAY -- scene.ply
run "no argument without a display is refused" 2 "nothing would be visible" -u DISPLAY -u WAYLAND_DISPLAY --
run "a final --screenshot without a value is a file name, so still refused" 2 "nothing would be visible" \
    -u DISPLAY -u WAYLAND_DISPLAY -- scene.ply --screenshot
exit $((failures > 0))
