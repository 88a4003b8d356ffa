#!/usr/bin/env bash
# Whole-process conversion times and peak memory of build/tools/splat-convert against the public
# converter @playcanvas/splat-transform on the same seeded file, in one run, with the ratio to cp.
#
#   bench/convert_peer.sh [--splats N] [--repeat R] [--work DIR]
#
# Defaults: 200,000 splats of SH degree 3 (the seeded benchmark cloud), the best of 3 runs of each
# command, files in /tmp/pellix-convert-peer. Build first (scripts/test, or cmake --build build).
# The converter is installed with npm into PELLIX_NPM_CACHE (default ~/.cache/pellix-viewer/npm,
# outside the checkout) when it is missing; it is never a dependency of the program. It needs
# Node.js 22 or later, which the build root has; the benchmark runs inside the root.
#
# After the table the script checks that each tool reads the other's files (ours converts every file
# the converter wrote), and, when the three.js viewer library @mkkellogg/gaussian-splats-3d can be
# installed the same way, that it reads our .ksplat file with every splat.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

splats=200000
repeat=3
work=/tmp/pellix-convert-peer
while [ $# -gt 0 ]; do
    case "$1" in
    --splats) splats=${2:?--splats needs a count}; shift ;;
    --repeat) repeat=${2:?--repeat needs a count}; shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    *) echo "usage: bench/convert_peer.sh [--splats N] [--repeat R] [--work DIR]" >&2; exit 2 ;;
    esac
    shift
done

npm_cache=${PELLIX_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellix-viewer/npm}
converter_version=3.10.2
converter="$npm_cache/node_modules/@playcanvas/splat-transform/bin/cli.mjs"
ksplat_library="$npm_cache/node_modules/@mkkellogg/gaussian-splats-3d"

# ---- outside the root: the npm packages (the host's npm; engine warnings are expected) ----
if [ -z "${VEXA_IN_DEVROOT:-}" ]; then
    if [ ! -f "$converter" ] || [ ! -d "$ksplat_library" ]; then
        command -v npm >/dev/null || { echo "convert_peer: npm is needed to install the converter into $npm_cache" >&2; exit 1; }
        mkdir -p "$npm_cache"
        echo "convert_peer: installing @playcanvas/splat-transform@$converter_version into $npm_cache" >&2
        npm install --prefix "$npm_cache" --no-audit --no-fund --loglevel=error \
            "@playcanvas/splat-transform@$converter_version" >&2
        npm install --prefix "$npm_cache" --no-audit --no-fund --loglevel=error \
            @mkkellogg/gaussian-splats-3d three >&2 ||
            echo "convert_peer: the .ksplat library could not be installed; its check is skipped" >&2
    fi
    cd "$checkout"
    exec env VEXA_IN_DEVROOT=1 PELLIX_NPM_CACHE="$npm_cache" scripts/devroot run -- \
        bench/convert_peer.sh --splats "$splats" --repeat "$repeat" --work "$work"
fi

# ---- inside the root ----
build="$checkout/build"
for tool in tools/splat-convert bench/make_bench_cloud bench/process_time; do
    [ -x "$build/$tool" ] || { echo "convert_peer: $build/$tool is missing; build first" >&2; exit 1; }
done
[ -f "$converter" ] || { echo "convert_peer: $converter is missing" >&2; exit 1; }
node_major=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_major" -ge 22 ] || { echo "convert_peer: Node.js $node_major is too old for the converter (22 or later)" >&2; exit 1; }

mkdir -p "$work"
cd "$work"
rm -f in.* ours.* peer.* back.* cp.*

# one line per command: "wall maxrss", the best wall time of the runs and the largest peak
measure()
{
    local line
    if ! line=$("$build/bench/process_time" --repeat="$repeat" "$@" 2>&1 >/dev/null | grep '^process_time:'); then
        echo "failed"
        return
    fi
    awk '{ if ($11 != 0) print "failed", "-"; else print $3, $9 }' <<<"$line"
}
# ours and the converter on the same input, written fresh each time
ours() { measure "$build/tools/splat-convert" "$1" "$2"; }
peer() { measure node "$converter" --quiet --overwrite "$1" "$2"; }

formats=(ply compressed.ply splat ksplat spz)
peer_writes=" ply compressed.ply splat spz " # the converter has no .ksplat writer

"$build/bench/make_bench_cloud" in.ply --splats="$splats" --sh-degree=3 --seed=7 >/dev/null
for format in "${formats[@]}"; do
    [ "$format" = ply ] || "$build/tools/splat-convert" in.ply "in.$format" >/dev/null
done

threads=${OMP_NUM_THREADS:-$(nproc)}
echo "splat-convert against @playcanvas/splat-transform $converter_version (node $(node --version)), $splats splats of"
echo "SH degree 3, best of $repeat runs, $threads threads for splat-convert; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds, peak resident memory in MiB; cp copies the input file"
printf '\n%-30s %16s %16s %9s %9s %9s\n' "conversion" "converter" "splat-convert" "speed-up" "cp" "ours/cp"
for source in "${formats[@]}"; do
    read -r cp_wall _ <<<"$(measure cp "in.$source" "cp.$source")"
    for target in "${formats[@]}"; do
        read -r our_wall our_peak <<<"$(ours "in.$source" "ours.$source.$target")"
        if [[ "$peer_writes" == *" $target "* ]]; then
            read -r peer_wall peer_peak <<<"$(peer "in.$source" "peer.$source.$target")"
            peer_text=$(printf '%7s %8s' "$peer_wall" "$peer_peak")
            speedup=$(awk -v a="$peer_wall" -v b="$our_wall" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }')
        else
            peer_text=$(printf '%16s' "no writer")
            speedup="-"
        fi
        cp_ratio=$(awk -v a="$our_wall" -v b="$cp_wall" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }')
        printf '%-30s %16s %7s %8s %9s %9s %9s\n' "$source -> $target" "$peer_text" "$our_wall" "$our_peak" \
            "$speedup" "$cp_wall" "$cp_ratio"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- each tool reads the other's files ----
echo
failures=0
for file in peer.*; do
    if ! "$build/tools/splat-convert" "$file" "back.${file#*.}.ply" >/dev/null 2>back.log; then
        echo "splat-convert cannot read the converter's $file: $(cat back.log)"
        failures=$((failures + 1))
    fi
done
for file in in.*; do
    if ! node "$converter" --quiet --overwrite "$file" "back.${file#in.}.peer.ply" >/dev/null 2>back.log; then
        echo "the converter cannot read our $file: $(tail -n 1 back.log)"
        failures=$((failures + 1))
    fi
done
echo "files read both ways: $failures failures"

# ---- the .ksplat file in the library that defined the format ----
if [ -d "$ksplat_library" ]; then
    cat >"$npm_cache/ksplat_check.mjs" <<'EOF'
// Reads a .ksplat file with the three.js viewer library and prints its splat count and first centre.
import { readFileSync } from 'node:fs';
const { SplatBuffer } = await import('@mkkellogg/gaussian-splats-3d');
const THREE = await import('three');
const bytes = readFileSync(process.argv[2]);
const buffer = new SplatBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
const centre = new THREE.Vector3();
buffer.getSplatCenter(0, centre);
console.log(buffer.getSplatCount(), centre.x, centre.y, centre.z);
EOF
    read -r count x y z < <(cd "$npm_cache" && node ksplat_check.mjs "$work/in.ksplat" 2>/dev/null)
    read -r ox oy oz < <(od -A n -t f4 -j "$(($(grep -a -b -m1 end_header in.ply | cut -d: -f1) + 11))" -N 12 in.ply)
    echo ".ksplat in @mkkellogg/gaussian-splats-3d: ${count:-nothing} of $splats splats;" \
        "first centre ($x, $y, $z), in the PLY ($ox, $oy, $oz)"
fi
