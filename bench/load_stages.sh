#!/usr/bin/env bash
# Open to first frame: the time of each load stage of pellix-viewer, this build's beside another
# build's (for example a checkout of main at an older commit), on the same capture-like files, in one
# run, with the ratio new / base.
#
#   bench/load_stages.sh --base BUILD [--splats N,N,...] [--repeat R] [--work DIR]
#
# Defaults: 200,000, 1,000,000 and 3,000,000 splats of the seeded "room" scene (SH degree 3), the
# median of 3 runs per build and size, files in /tmp/pellix-load-stages. BUILD is the other build
# folder (it needs viewer/pellix-viewer); this checkout's build/ supplies everything else. Build
# first (scripts/test, or cmake --build build).
#
# Each run is `pellix-viewer FILE --screenshot 1` under an X server of its own with VEXA_LOG_STDERR=1;
# the file is read once before the runs so that it sits in the page cache. The stages are read from
# the time stamps of the log lines both builds write:
#   read+parse+box  the last line of start-up ("GPU: ...") to "Loaded ..."
#   upload          "Loaded ..." to "SplatData: ..." (packing and creating the GPU buffers)
#   install         to "Scene loaded and sent to renderer" (binding, framing the camera)
#   first frame     to "Screenshot saved" (the first frame at the size the layout keeps, on screen
#                   and read back)
#   open to frame   the sum: load start to the first right frame
#   ImGui to frame  "ImGui initialized" to "Screenshot saved": the renderer's creation, the load and
#                   the first finished frame, as a user opening the file from the command line waits
# beside the time this build's splat-convert takes to write the same file as .splat (the median of
# as many runs), and the ratio of each build's ImGui to frame to it.
# A build that writes the debug lines "Load stages of ..." and "First frame of the model drawn at ..."
# also gets read, parse and box apart and the size of its first frame. Peak memory is the viewer's
# largest resident size (bench/process_time) against the file's size.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

base=""
splat_counts=200000,1000000,3000000
repeat=3
work=/tmp/pellix-load-stages
usage="usage: bench/load_stages.sh --base BUILD [--splats N,N,...] [--repeat R] [--work DIR]"
while [ $# -gt 0 ]; do
    case "$1" in
    --base) base=${2:?--base needs a build folder}; shift ;;
    --splats) splat_counts=${2:?--splats needs counts}; shift ;;
    --repeat) repeat=${2:?--repeat needs a count}; shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$base" ] || { echo "$usage" >&2; exit 2; }
base=$(cd "$base" && pwd)

if [ -z "${VEXA_IN_DEVROOT:-}" ]; then
    exec env VEXA_IN_DEVROOT=1 "$checkout/scripts/devroot" run -- "$checkout/bench/load_stages.sh" \
        --base "$base" --splats "$splat_counts" --repeat "$repeat" --work "$work"
fi

build="$checkout/build"
for needed in "$build/viewer/pellix-viewer" "$base/viewer/pellix-viewer" "$build/bench/make_bench_cloud" \
    "$build/bench/process_time" "$build/tools/splat-convert"; do
    [ -x "$needed" ] || { echo "load_stages: $needed is missing; build first" >&2; exit 1; }
done
mkdir -p "$work"

# The stage times of one run's log, in ms, as "readParseBox upload install firstFrame total read parse
# box firstWidth firstHeight" ("-" for what the log does not tell).
stages_of_log()
{
    awk '
        function seconds(line,    stamp, parts) {
            stamp = substr(line, 13, 12) # HH:MM:SS.mmm of "[YYYY-MM-DD HH:MM:SS.mmm]"
            split(stamp, parts, ":")
            return parts[1] * 3600 + parts[2] * 60 + parts[3]
        }
        /\] ImGui initialized/ { imgui = seconds($0) }
        /\] GPU: / { start = seconds($0) }
        /\] Loaded .* splats, SH degree/ { loaded = seconds($0) }
        /\] SplatData: [0-9]+ splats/ { uploaded = seconds($0) }
        /\] Scene loaded and sent to renderer/ { installed = seconds($0) }
        /\] Screenshot saved/ && !shot { shot = seconds($0) }
        /Load stages of / {
            match($0, /read [0-9.]+ ms/); read = substr($0, RSTART + 5, RLENGTH - 8)
            match($0, /parse [0-9.]+ ms/); parse = substr($0, RSTART + 6, RLENGTH - 9)
            match($0, /box [0-9.]+ ms/); box = substr($0, RSTART + 4, RLENGTH - 7)
        }
        /First frame of the model drawn at / {
            match($0, /at [0-9]+x[0-9]+/); size = substr($0, RSTART + 3, RLENGTH - 3)
            split(size, wh, "x")
        }
        function span(from, to) { return from && to ? sprintf("%.0f", (to - from) * 1000) : "-" }
        END {
            # a model too large for the GPU stops after its parse: the stages it reached are still shown
            if (!start || !loaded) { print "failed"; exit }
            printf "%s %s %s %s %s %s %s %s %s %s %s\n", span(start, loaded), span(loaded, uploaded),
                span(uploaded, installed), span(installed, shot), span(start, shot),
                read == "" ? "-" : read, parse == "" ? "-" : parse, box == "" ? "-" : box,
                wh[1] == "" ? "-" : wh[1], wh[2] == "" ? "-" : wh[2], span(imgui, shot)
        }' "$1"
}

# One run of a build's viewer on a file: its stage line, then "peak MiB".
run_once()
{
    local viewer=$1 file=$2 log="$work/run.log" timing="$work/time.log"
    rm -f "$work/screenshot-1.png"
    (cd "$work" && VEXA_LOG_STDERR=1 VEXA_EXIT_AFTER_SCREENSHOTS=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$build/bench/process_time" "$viewer" "$file" --screenshot 1 >/dev/null 2>"$log") || true
    grep '^process_time:' "$log" >"$timing" || echo "process_time: failed" >"$timing"
    stages_of_log "$log"
    awk '{ print "peak " $9 + 0 }' "$timing"
}

# Milliseconds this build's splat-convert takes to write `file` as .splat.
convert_once()
{
    local file=$1 out="$work/converted.splat" start end
    start=$(date +%s%N)
    "$build/tools/splat-convert" "$file" "$out" >/dev/null 2>&1 || { echo "-"; return; }
    end=$(date +%s%N)
    rm -f "$out"
    echo $(((end - start) / 1000000))
}

# The largest "peak" value on stdin.
peak_of() { awk '$1 == "peak" && $2 > p { p = $2 } END { print p + 0 }'; }

# The median of column `col` over the stage lines on stdin ("-" when none has a number there).
median()
{
    awk -v col="$1" '$1 != "failed" && $col != "-" { v[n++] = $col + 0 }
        END {
            if (n == 0) { print "-"; exit }
            for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            print (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
        }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "pellix-viewer open to first frame: this build ($build) against $base"
echo "room scene, SH degree 3, median of $repeat runs of each build in turn (base first); $(nproc) cores;" \
    "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n%-10s %-18s %10s %10s %9s\n' "splats" "stage (ms)" "base" "new" "new/base"
for splats in ${splat_counts//,/ }; do
    file="$work/room-$splats.ply"
    [ -f "$file" ] || "$build/bench/make_bench_cloud" "$file" --splats="$splats" --scene=room >/dev/null
    cat "$file" >/dev/null # into the page cache
    file_mib=$(awk -v b="$(stat -L -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }')
    base_runs="" new_runs="" converts=""
    for ((r = 0; r < repeat; r++)); do
        base_runs+="$(run_once "$base/viewer/pellix-viewer" "$file")"$'\n'
        new_runs+="$(run_once "$build/viewer/pellix-viewer" "$file")"$'\n'
        converts+="$(convert_once "$file")"$'\n'
    done
    base_runs=$(grep -v '^$' <<<"$base_runs")
    new_runs=$(grep -v '^$' <<<"$new_runs")
    names=("read+parse+box" "upload" "install" "first frame" "open to frame" "  read" "  parse" "  box")
    for col in 1 2 3 4 5 6 7 8 11; do
        b=$(grep -v '^peak' <<<"$base_runs" | median "$col")
        n=$(grep -v '^peak' <<<"$new_runs" | median "$col")
        label=$([ "$col" = 1 ] && echo "$splats" || echo "")
        name=$([ "$col" = 11 ] && echo "ImGui to frame" || echo "${names[$((col - 1))]}")
        printf '%-10s %-18s %10s %10s %9s\n' "$label" "$name" "$b" "$n" "$(ratio "$n" "$b")"
    done
    convert_ms=$(grep -v '^$' <<<"$converts" | awk '{ print "x " $1 }' | median 2)
    base_imgui=$(grep -v '^peak' <<<"$base_runs" | median 11)
    new_imgui=$(grep -v '^peak' <<<"$new_runs" | median 11)
    printf '%-10s %-18s %10s %10s\n' "" "splat-convert" "$convert_ms" "$convert_ms"
    printf '%-10s %-18s %10s %10s\n' "" "ImGui / convert" "$(ratio "$base_imgui" "$convert_ms")" \
        "$(ratio "$new_imgui" "$convert_ms")"
    base_peak=$(peak_of <<<"$base_runs")
    new_peak=$(peak_of <<<"$new_runs")
    printf '%-10s %-18s %10s %10s %9s\n' "" "peak MiB" "$base_peak" "$new_peak" "$(ratio "$new_peak" "$base_peak")"
    printf '%-10s %-18s %10s %10s\n' "" "peak / file" "$(ratio "$base_peak" "$file_mib")" "$(ratio "$new_peak" "$file_mib")"
    first_size=$(grep -v '^peak' <<<"$new_runs" | awk '$9 != "-" { print $9 "x" $10; exit }')
    echo "           new build's first frame drawn at ${first_size:--}; ms per million splats (open to frame):" \
        "base $(awk -v t="$(grep -v '^peak' <<<"$base_runs" | median 5)" -v n="$splats" 'BEGIN { printf "%.0f", t * 1e6 / n }')," \
        "new $(awk -v t="$(grep -v '^peak' <<<"$new_runs" | median 5)" -v n="$splats" 'BEGIN { printf "%.0f", t * 1e6 / n }')"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
