#!/usr/bin/env bash
# Image quality of the simplifier against the public converter's decimation. Every scene is
# simplified at every ratio by build/tools/splat-simplify (the Simplify panel's defaults, the defaults
# with outlier removal on, and merging by image contribution in small passes) and by
# @playcanvas/splat-transform --decimate; the original and every result are rendered by
# build/tools/splat-render --no-guides from the same orbit cameras, and each result's PSNR against the
# original is printed per view and as the mean.
#
#   bench/simplify_quality.sh [--scenes "SCENE:SEED ..."] [--input FILE.ply] [--ratios "0.1 0.25"]
#                             [--splats N] [--views M] [--size WxH] [--work DIR]
#
# Scenes are those of build/bench/make_bench_cloud --scene: "room" and "object" are capture-like
# (flat splats on textured surfaces along their normals, mostly opaque, SH degree 3 with a little
# view-dependent colour, 1% floaters), "random" the seeded benchmark cloud. Defaults: "room:1
# object:2 random:7", ratios 0.1 and 0.25, 200,000 splats of SH degree 3, 6 views, 1280x720. --input
# measures one file instead of the seeded scenes. The converter is installed as in
# bench/convert_peer.sh. Build first (scripts/test, or cmake --build build). The goal is the panel's
# defaults at least 1 dB of mean PSNR above the converter on every scene and ratio.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

scenes="room:1 object:2 random:7"
input=""
ratios="0.1 0.25"
splats=200000
views=6
size=1280x720
work=/tmp/pellix-simplify-quality
usage="usage: bench/simplify_quality.sh [--scenes LIST] [--input FILE.ply] [--ratios LIST] [--splats N] [--views M] [--size WxH] [--work DIR]"
while [ $# -gt 0 ]; do
    case "$1" in
    --scenes) scenes=${2:?--scenes needs a list}; shift ;;
    --input) input=${2:?--input needs a file}; shift ;;
    --ratios) ratios=${2:?--ratios needs a list}; shift ;;
    --splats) splats=${2:?--splats needs a count}; shift ;;
    --views) views=${2:?--views needs a count}; shift ;;
    --size) size=${2:?--size needs WxH}; shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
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
    args=(--scenes "$scenes" --ratios "$ratios" --splats "$splats" --views "$views" --size "$size" --work "$work")
    [ -z "$input" ] || args+=(--input "$input")
    exec env VEXA_IN_DEVROOT=1 PELLIX_NPM_CACHE="$npm_cache" scripts/devroot run -- bench/simplify_quality.sh "${args[@]}"
fi

build="$checkout/build"
for tool in tools/splat-simplify tools/splat-render bench/make_bench_cloud bench/process_time bench/image_psnr; do
    [ -x "$build/$tool" ] || { echo "simplify_quality: $build/$tool is missing; build first" >&2; exit 1; }
done
[ -f "$converter" ] || { echo "simplify_quality: $converter is missing" >&2; exit 1; }

# The rows of the table: a name, then splat-simplify's options after --ratio ("peer" is the converter).
rows=("defaults|"
      "defaults, --sor-neighbors 16|--sor-neighbors 16"
      "--merge-by contribution --merge-cap 0.05|--merge-by contribution --merge-cap 0.05"
      "splat-transform --decimate|peer")

timed()
{
    "$build/bench/process_time" "$@" 2>&1 >/dev/null | grep '^process_time:' | awk '{print $3 " s, " $9 " MiB"}'
}
splat_count()
{
    grep -a -m1 '^element vertex' "$1" | awk '{print $3}'
}

mkdir -p "$work"
cd "$work"
[ -n "$input" ] && scenes="input"
summary=()
failed=0
for entry in $scenes; do
    scene=${entry%%:*}
    seed=${entry#*:}
    [ "$seed" != "$entry" ] || seed=1
    rm -f ./*.ply ./*.png
    if [ -n "$input" ]; then
        cp "$input" original.ply
        label=$(basename "$input")
    else
        "$build/bench/make_bench_cloud" original.ply --scene="$scene" --splats="$splats" --sh-degree=3 \
            --seed="$seed" >/dev/null
        label="$scene, seed $seed, $splats splats"
    fi
    cameras=()
    for ((view = 1; view <= views; ++view)); do
        camera=$("$build/tools/splat-render" original.ply "original_$view.png" --no-guides --size "$size" \
            --view "$view" of "$views" | sed -n 's/^camera: //p')
        cameras+=("$camera")
    done

    for ratio in $ratios; do
        percent=$(awk -v r="$ratio" 'BEGIN { printf "%g", r * 100 }')
        echo
        echo "$label to $percent% ($(nproc) threads, load average $(cut -d' ' -f1 /proc/loadavg))"
        means=()
        for ((row = 0; row < ${#rows[@]}; ++row)); do
            name=${rows[$row]%%|*}
            options=${rows[$row]#*|}
            out="result_$row.ply"
            if [ "$options" = peer ]; then
                took=$(timed node "$converter" --quiet --overwrite original.ply --decimate "$percent%" "$out")
            else
                read -r -a simplify_options <<<"$options"
                took=$(timed "$build/tools/splat-simplify" original.ply "$out" --ratio "$ratio" "${simplify_options[@]}")
            fi
            [ -f "$out" ] || { echo "simplify_quality: $name failed" >&2; exit 1; }
            sum=0
            line=""
            for ((view = 1; view <= views; ++view)); do
                read -r -a camera_args <<<"${cameras[$((view - 1))]}"
                "$build/tools/splat-render" "$out" "result_${row}_$view.png" --no-guides --size "$size" \
                    "${camera_args[@]}" >/dev/null
                psnr=$("$build/bench/image_psnr" "original_$view.png" "result_${row}_$view.png")
                line+=$(printf ' %6s' "$psnr")
                sum=$(awk -v s="$sum" -v p="$psnr" 'BEGIN { print s + p }')
            done
            mean=$(awk -v s="$sum" -v n="$views" 'BEGIN { printf "%.2f", s / n }')
            means+=("$mean")
            printf '  %-42s %7s splats  mean %6s dB  views%s  (%s)\n' "$name" "$(splat_count "$out")" "$mean" \
                "$line" "$took"
        done
        margin=$(awk -v a="${means[0]}" -v b="${means[${#means[@]} - 1]}" 'BEGIN { printf "%+.2f", a - b }')
        verdict=$(awk -v m="$margin" 'BEGIN { print (m >= 1.0) ? "yes" : "NO" }')
        [ "$verdict" = yes ] || failed=1
        summary+=("$(printf '%-34s %5s%%  defaults %6s dB, converter %6s dB, margin %s dB: %s' \
            "$label" "$percent" "${means[0]}" "${means[${#means[@]} - 1]}" "$margin" "$verdict")")
    done
done

echo
echo "the panel's defaults at least 1 dB above splat-transform --decimate (images of the last scene in $work):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
