// Per group of 1024 blocks: turns each block's digit counts into the block's starting position per
// digit: counts[b * 16 + d] = reduced[group * 16 + d] + the keys of digit d in earlier blocks of the group.
// Subgroup variant: invocation l owns 128 consecutive blocks; a subgroup exclusive add of the runs'
// sums gives each run's start.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> reduced: array<u32>;
@group(0) @binding(2) var<storage, read_write> counts: array<u32>;

fn loadCounts(o: u32) -> array<vec4<u32>, 4>
{
    return array<vec4<u32>, 4>(vec4<u32>(counts[o], counts[o + 1u], counts[o + 2u], counts[o + 3u]),
                               vec4<u32>(counts[o + 4u], counts[o + 5u], counts[o + 6u], counts[o + 7u]),
                               vec4<u32>(counts[o + 8u], counts[o + 9u], counts[o + 10u], counts[o + 11u]),
                               vec4<u32>(counts[o + 12u], counts[o + 13u], counts[o + 14u], counts[o + 15u]));
}

fn storeCounts(o: u32, p0: vec4<u32>, p1: vec4<u32>, p2: vec4<u32>, p3: vec4<u32>)
{
    counts[o] = p0.x;
    counts[o + 1u] = p0.y;
    counts[o + 2u] = p0.z;
    counts[o + 3u] = p0.w;
    counts[o + 4u] = p1.x;
    counts[o + 5u] = p1.y;
    counts[o + 6u] = p1.z;
    counts[o + 7u] = p1.w;
    counts[o + 8u] = p2.x;
    counts[o + 9u] = p2.y;
    counts[o + 10u] = p2.z;
    counts[o + 11u] = p2.w;
    counts[o + 12u] = p3.x;
    counts[o + 13u] = p3.y;
    counts[o + 14u] = p3.z;
    counts[o + 15u] = p3.w;
}

@compute @workgroup_size(8)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(local_invocation_index) lid: u32)
{
    let group = workgroupId.x;
    let blocks = sortHistogramBlocks(keyCount, arrayLength(&counts));
    if (!sortGroupActive(group, blocks, arrayLength(&reduced)))
    {
        return;
    }
    let first = group * SORT_GROUP_BLOCKS + lid * SORT_RUN;
    let end = min(first + SORT_RUN, blocks);
    var s0 = vec4<u32>(0u);
    var s1 = vec4<u32>(0u);
    var s2 = vec4<u32>(0u);
    var s3 = vec4<u32>(0u);
    for (var b = first; b < end; b++)
    {
        let c = loadCounts(b * 16u);
        s0 += c[0];
        s1 += c[1];
        s2 += c[2];
        s3 += c[3];
    }
    let start = sortLoadDigits(&reduced, group * 16u);
    var p0 = subgroupExclusiveAdd(s0) + start[0];
    var p1 = subgroupExclusiveAdd(s1) + start[1];
    var p2 = subgroupExclusiveAdd(s2) + start[2];
    var p3 = subgroupExclusiveAdd(s3) + start[3];
    for (var b = first; b < end; b++)
    {
        let o = b * 16u;
        let c = loadCounts(o);
        storeCounts(o, p0, p1, p2, p3);
        p0 += c[0];
        p1 += c[1];
        p2 += c[2];
        p3 += c[3];
    }
}
