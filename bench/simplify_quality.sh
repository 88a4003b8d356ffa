#!/usr/bin/env bash
# Image quality of the simplifier against the public converter's decimation: the same file simplified
# to 10% by build/tools/splat-simplify and by @playcanvas/splat-transform --decimate 10%, the original
# and both results rendered by build/tools/splat-render --no-guides from the same cameras, and the
# PSNR of each result against the original, per view and as the mean.
#
#   bench/simplify_quality.sh [--input FILE.ply] [--splats N] [--views M] [--size WxH] [--work DIR]
#                             [--options "SPLAT-SIMPLIFY OPTIONS"]
#
# Defaults: the seeded benchmark cloud of 200,000 splats of SH degree 3 (as bench/convert_peer.sh
# makes it), 6 views evenly spaced around the scene, 1280x720. The converter is installed as in
# bench/convert_peer.sh. Build first (scripts/test, or cmake --build build). --options replaces the
# splat-simplify options given after its --ratio 0.1; the default, "--merge-by contribution
# --merge-cap 0.05", merges by image contribution in passes of at most 5% of the splats, so every pass
# picks its pairs from a fresh graph, which suits a target as low as 10% (the Simplify panel's cap lets
# one pass merge half the splats). --options "" runs the Simplify panel's own settings.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

input=""
splats=200000
views=6
size=1280x720
work=/tmp/pellix-simplify-quality
options="--merge-by contribution --merge-cap 0.05"
while [ $# -gt 0 ]; do
    case "$1" in
    --input) input=${2:?--input needs a file}; shift ;;
    --splats) splats=${2:?--splats needs a count}; shift ;;
    --views) views=${2:?--views needs a count}; shift ;;
    --size) size=${2:?--size needs WxH}; shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    --options) options=${2?--options needs a text}; shift ;;
    *) echo "usage: bench/simplify_quality.sh [--input FILE.ply] [--splats N] [--views M] [--size WxH] [--work DIR] [--options TEXT]" >&2
       exit 2 ;;
    esac
    shift
done
[ -z "$input" ] || input=$(realpath "$input")

npm_cache=${PELLIX_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellix-viewer/npm}
converter_version=3.10.2
converter="$npm_cache/node_modules/@playcanvas/splat-transform/bin/cli.mjs"

if [ -z "${VEXA_IN_DEVROOT:-}" ]; then
    if [ ! -f "$converter" ]; then
        command -v npm >/dev/null || { echo "simplify_quality: npm is needed to install the converter into $npm_cache" >&2; exit 1; }
        mkdir -p "$npm_cache"
        echo "simplify_quality: installing @playcanvas/splat-transform@$converter_version into $npm_cache" >&2
        npm install --prefix "$npm_cache" --no-audit --no-fund --loglevel=error \
            "@playcanvas/splat-transform@$converter_version" >&2
    fi
    cd "$checkout"
    args=(--splats "$splats" --views "$views" --size "$size" --work "$work" --options "$options")
    [ -z "$input" ] || args+=(--input "$input")
    exec env VEXA_IN_DEVROOT=1 PELLIX_NPM_CACHE="$npm_cache" scripts/devroot run -- bench/simplify_quality.sh "${args[@]}"
fi

build="$checkout/build"
for tool in tools/splat-simplify tools/splat-render bench/make_bench_cloud bench/process_time bench/image_psnr; do
    [ -x "$build/$tool" ] || { echo "simplify_quality: $build/$tool is missing; build first" >&2; exit 1; }
done
[ -f "$converter" ] || { echo "simplify_quality: $converter is missing" >&2; exit 1; }

mkdir -p "$work"
cd "$work"
rm -f original.ply ours.ply peer.ply ./*.png
if [ -n "$input" ]; then
    cp "$input" original.ply
else
    "$build/bench/make_bench_cloud" original.ply --splats="$splats" --sh-degree=3 --seed=7 >/dev/null
fi

timed()
{
    "$build/bench/process_time" "$@" 2>&1 >/dev/null | grep '^process_time:' | awk '{print $3 " s, " $9 " MiB"}'
}
echo "simplifying $(basename "${input:-the seeded cloud of $splats splats}") to 10% ($(nproc) threads, load average $(cut -d' ' -f1 /proc/loadavg))"
read -r -a simplify_options <<<"$options"
echo "  splat-simplify --ratio 0.1 $options: $(timed "$build/tools/splat-simplify" original.ply ours.ply --ratio 0.1 "${simplify_options[@]}")"
echo "  splat-transform --decimate 10%:     $(timed node "$converter" --quiet --overwrite original.ply --decimate 10% peer.ply)"
[ -f ours.ply ] && [ -f peer.ply ] || { echo "simplify_quality: a simplification failed" >&2; exit 1; }

# The original's cameras, as splat-render printed them, render all three files.
printf '\n%6s %16s %16s\n' "view" "splat-simplify" "splat-transform"
sum_ours=0
sum_peer=0
for ((view = 1; view <= views; ++view)); do
    camera=$("$build/tools/splat-render" original.ply "original_$view.png" --no-guides --size "$size" \
        --view "$view" of "$views" | sed -n 's/^camera: //p')
    read -r -a camera_args <<<"$camera"
    for name in ours peer; do
        "$build/tools/splat-render" "$name.ply" "${name}_$view.png" --no-guides --size "$size" "${camera_args[@]}" >/dev/null
    done
    psnr_ours=$("$build/bench/image_psnr" "original_$view.png" "ours_$view.png")
    psnr_peer=$("$build/bench/image_psnr" "original_$view.png" "peer_$view.png")
    printf '%6s %13s dB %13s dB\n' "$view" "$psnr_ours" "$psnr_peer"
    sum_ours=$(awk -v s="$sum_ours" -v p="$psnr_ours" 'BEGIN { print s + p }')
    sum_peer=$(awk -v s="$sum_peer" -v p="$psnr_peer" 'BEGIN { print s + p }')
done
mean_ours=$(awk -v s="$sum_ours" -v n="$views" 'BEGIN { printf "%.3f", s / n }')
mean_peer=$(awk -v s="$sum_peer" -v n="$views" 'BEGIN { printf "%.3f", s / n }')
printf '%6s %13s dB %13s dB\n' "mean" "$mean_ours" "$mean_peer"
verdict=$(awk -v a="$mean_ours" -v b="$mean_peer" 'BEGIN { print (a >= b) ? "yes" : "NO" }')
echo "splat-simplify's mean PSNR is at least splat-transform's: $verdict (images in $work)"
