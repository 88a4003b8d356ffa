#!/usr/bin/env bash
# What refusing (or reading) each hostile file of bench/make_hostile_files costs whole processes:
# splat-convert and the viewer (splat-simplify and splat-render too for the FIFO), wall time and peak
# resident memory from build/bench/process_time, and the first line of what the program said.
#
#   bench/hostile_files.sh [--build DIR] [--base DIR] [--work DIR] [--timeout S] [--skip NAME,...]
#                          [--skip-viewer NAME,...] [--no-output]
#
# --build names the build folder whose programs are measured (default: this checkout's build/);
# --base names another build whose programs run on the same files first, and each line then shows
# both, base before build. The files are always made by this checkout's build/bench/make_hostile_files
# into --work (default /tmp/pellix-hostile, outside the checkout; removed afterwards); the large ones
# are sparse, so they take a few megabytes of disk. Every run ends after --timeout seconds (default
# 60; the line then says "timed out"), so a program that waits on the FIFO or works through a huge
# file ends too. The viewer runs under an X server of its own (xvfb-run), with --screenshot 1 so it
# ends after its first frame; its line without a file is the baseline, and its line "config.json"
# starts it without a file over a settings folder whose config.json is 16 MiB of '['.
# --skip leaves out files by name, e.g. images.sog, which an unprotected reader takes about 10 GB for;
# --skip-viewer leaves them out of the viewer's runs only (a reader that accepts count.sog hands the
# viewer 50 million splats to upload and draw). --no-output converts into a folder that does not
# exist, so a reader that accepts a hostile file costs its read but writes no gigabytes. A converter
# run that left an output file says "wrote N bytes" after its message.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build="$checkout/build"
base=""
work=/tmp/pellix-hostile
limit=60
skip=","
skip_viewer=","
output=out
all_args=("$@")
usage="usage: bench/hostile_files.sh [--build DIR] [--base DIR] [--work DIR] [--timeout S] [--skip NAME,...]
                              [--skip-viewer NAME,...] [--no-output]"
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$(cd "${2:?--build needs a folder}" && pwd); shift ;;
    --base) base=$(cd "${2:?--base needs a folder}" && pwd); shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    --timeout) limit=${2:?--timeout needs seconds}; shift ;;
    --skip) skip=",${2:?--skip needs names},"; shift ;;
    --skip-viewer) skip_viewer=",${2:?--skip-viewer needs names},"; shift ;;
    --no-output) output=missing ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
    shift
done
case "$limit" in '' | *[!0-9]*) echo "$usage" >&2; exit 2 ;; esac

if [ -z "${VEXA_IN_DEVROOT:-}" ]; then
    cd "$checkout"
    exec env VEXA_IN_DEVROOT=1 scripts/devroot run -- bench/hostile_files.sh "${all_args[@]}"
fi

builds=("$build")
[ -z "$base" ] || builds=("$base" "$build")
for program in "$checkout/build/bench/make_hostile_files" "$checkout/build/bench/process_time"; do
    [ -x "$program" ] || { echo "hostile_files: $program is missing; build first" >&2; exit 1; }
done
for folder in "${builds[@]}"; do
    for program in tools/splat-convert tools/splat-simplify tools/splat-render viewer/pellix-viewer; do
        [ -x "$folder/$program" ] || { echo "hostile_files: $folder/$program is missing; build first" >&2; exit 1; }
    done
done

rm -rf "$work"
mkdir -p "$work/out"
trap 'rm -rf "$work"' EXIT
"$checkout/build/bench/make_hostile_files" "$work" >/dev/null

# One measured run of the command after `--`, by the build folder given first: its cost and the
# first line of its own messages, as "S s  M MiB  message".
measure() {
    local log="$work/out/run.log"
    rm -f "$work/out/out.splat" "$work/out/out.ply" "$work/out/out.png"
    "$checkout/build/bench/process_time" timeout -k 5 "$limit" "$@" >"$log" 2>&1 || true
    local wall rss code message wrote=""
    read -r wall rss code < <(sed -n 's/^process_time: wall \([0-9.]*\) .* maxrss \([0-9.]*\) exit \(-\?[0-9]*\).*/\1 \2 \3/p' "$log")
    # the viewer's log: its load (or settings) line; a tool: its only line
    local pattern='.'
    [ "$who" != viewer ] || pattern='Failed|Loaded /|Unsupported|No file extension|No model|Config: '
    message=$( (grep -v '^process_time:' "$log" | grep -E "$pattern" || true) | head -n 1 |
        sed 's/^\[[^]]*\] \[[^]]*\] \[[^]]*\] //' | cut -c1-110)
    [ "$code" != 124 ] && [ "$code" != 137 ] || message="timed out after $limit s"
    for file in "$work/out/out.splat" "$work/out/out.ply" "$work/out/out.png"; do
        [ ! -e "$file" ] || wrote=" [wrote $(stat -c %s "$file") bytes]"
    done
    printf '%7s s %7s MiB  %s%s' "$wall" "$rss" "${message:-exit $code}" "$wrote"
}

# One line: the file, the program, then each build's run of the command that `$make_command FOLDER`
# puts into `command`.
row() {
    local line folder
    line=$(printf '%-22s %-8s' "$name" "$who")
    for folder in "${builds[@]}"; do
        "$make_command" "$folder"
        line+=" | $(measure "${command[@]}")"
    done
    echo "$line"
}

printf '%-22s %-8s' file program
for folder in "${builds[@]}"; do printf ' | %s' "$folder"; done
echo
names="count.sog images.sog garbage.sog zero.sog deep.sog deep-keys.sog noend.sog huge.spz broken.spz huge.ksplat
huge.ply runs-on.ply runs-on.compressed.ply 3m.ply unknown.xyz noextension fifo.ply comments.ply properties.ply
crlf.ply"
convert_command() { command=("$1/tools/splat-convert" "$work/$name" "$work/$output/out.splat"); }
simplify_command() { command=("$1/tools/splat-simplify" "$work/$name" "$work/$output/out.ply" --ratio 0.5); }
render_command() { command=("$1/tools/splat-render" "$work/$name" "$work/$output/out.png" --size 64x64); }
# 3m.ply is a valid model to the converter, which shows nothing: only the viewer refuses it
for name in $names; do
    case "$skip,3m.ply," in *",$name,"*) continue ;; esac
    who=convert make_command=convert_command row
done
name=fifo.ply
who=simplify make_command=simplify_command row
who=render make_command=render_command row

# the viewer's screenshot and settings stay in the work folder; config.json's run gets a settings
# folder of its own, holding a fresh copy of the file each time
mkdir -p "$work/home"
cd "$work/out"
viewer_command() {
    local home="$work/home"
    local file=("$work/$name")
    if [ "$name" = config.json ]; then
        home="$work/deep-home"
        rm -rf "$home"
        mkdir -p "$home/.config/VexaViewer"
        cp "$work/config.json" "$home/.config/VexaViewer/config.json"
    fi
    [ "$name" != "(no file)" ] && [ "$name" != config.json ] || file=()
    command=(env HOME="$home" VEXA_LOG_STDERR=1 VEXA_EXIT_AFTER_SCREENSHOTS=1 xvfb-run -a
        -s "-screen 0 1280x800x24" "$1/viewer/pellix-viewer" "${file[@]}" --screenshot 1)
}
for name in "(no file)" config.json $names; do
    case "$skip$skip_viewer" in *",$name,"*) continue ;; esac
    who=viewer make_command=viewer_command row
done
