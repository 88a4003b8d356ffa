#!/usr/bin/env bash
# What refusing (or reading) each hostile file of bench/make_hostile_files costs whole processes:
# splat-convert and the viewer, wall time and peak resident memory from build/bench/process_time.
#
#   bench/hostile_files.sh [--build DIR] [--work DIR] [--skip NAME,...] [--skip-viewer NAME,...]
#                          [--no-output]
#
# --build names the build folder whose splat-convert and pellix-viewer are measured (default: this
# checkout's build/, so another checkout's build can be measured with the same files); the files are
# always made by this checkout's build/bench/make_hostile_files into --work (default
# /tmp/pellix-hostile, removed afterwards). The viewer runs under an X server of its own (xvfb-run),
# with --screenshot 1 so it ends after its first frame; its line without a file is the baseline.
# --skip leaves out files by name, e.g. images.sog, which an unprotected reader takes about 10 GB for;
# --skip-viewer leaves them out of the viewer's runs only (a reader that accepts count.sog hands the
# viewer 50 million splats to upload and draw). --no-output converts into a folder that does not
# exist, so a reader that accepts a hostile file costs its read but writes no gigabytes.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build="$checkout/build"
work=/tmp/pellix-hostile
skip=","
skip_viewer=","
output=out
all_args=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$(cd "${2:?--build needs a folder}" && pwd); shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    --skip) skip=",${2:?--skip needs names},"; shift ;;
    --skip-viewer) skip_viewer=",${2:?--skip-viewer needs names},"; shift ;;
    --no-output) output=missing ;;
    *)
        echo "usage: bench/hostile_files.sh [--build DIR] [--work DIR] [--skip NAME,...] [--skip-viewer NAME,...]" \
            "[--no-output]" >&2
        exit 2
        ;;
    esac
    shift
done

if [ -z "${VEXA_IN_DEVROOT:-}" ]; then
    cd "$checkout"
    exec env VEXA_IN_DEVROOT=1 scripts/devroot run -- bench/hostile_files.sh "${all_args[@]}"
fi

for program in "$checkout/build/bench/make_hostile_files" "$checkout/build/bench/process_time" \
    "$build/tools/splat-convert" "$build/viewer/pellix-viewer"; do
    [ -x "$program" ] || { echo "hostile_files: $program is missing; build first" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/out"
trap 'rm -rf "$work"' EXIT
"$checkout/build/bench/make_hostile_files" "$work" >/dev/null

# One measured run: the process_time line and the first line of the command's own messages.
measure() {
    local log="$work/out/run.log"
    "$checkout/build/bench/process_time" "$@" >"$log" 2>&1 || true
    local cost message
    cost=$(grep '^process_time:' "$log" | sed 's/process_time: //')
    # the viewer's log: its load line; a tool: its only line
    message=$( (grep -v '^process_time:' "$log" | grep -E 'Failed to parse|Loaded /|read failed|SOG:|cannot|splats' ||
        true) | head -n 1 | sed 's/^\[[^]]*\] \[[^]]*\] \[[^]]*\] //' | cut -c1-150)
    printf '%-15s %-8s %s | %s\n' "$name" "$who" "$cost" "$message"
}

echo "build: $build"
names="count.sog images.sog garbage.sog zero.sog huge.spz huge.ksplat huge.ply comments.ply properties.ply crlf.ply"
for name in $names; do
    case "$skip" in *",$name,"*) continue ;; esac
    who=convert measure "$build/tools/splat-convert" "$work/$name" "$work/$output/out.splat"
    rm -f "$work/out/out.splat"
done

# the viewer's screenshot and settings stay in the work folder
mkdir -p "$work/home"
cd "$work/out"
viewer=(env HOME="$work/home" VEXA_LOG_STDERR=1 VEXA_EXIT_AFTER_SCREENSHOTS=1 xvfb-run -a -s "-screen 0 1280x800x24" "$build/viewer/pellix-viewer")
name="(no file)" who=viewer measure "${viewer[@]}" --screenshot 1
for name in $names; do
    case "$skip$skip_viewer" in *",$name,"*) continue ;; esac
    who=viewer measure "${viewer[@]}" "$work/$name" --screenshot 1
done
