// Per group of 1024 blocks: the per-digit totals of the block histograms. reduced[group * 16 + digit].
// Subgroup variant: each subgroup adds its partial sums and one invocation per subgroup adds them to
// workgroup atomics (the order of the additions does not matter, so any subgroup size or layout works).

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> reduced: array<u32>;

var<workgroup> totals: array<atomic<u32>, 16>;

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(local_invocation_index) lid: u32)
{
    let group = workgroupId.x;
    let blocks = min(sortBlockCount(keyCount), arrayLength(&counts) / 16u);
    if (group >= sortGroupCount(blocks) || group >= arrayLength(&reduced) / 16u)
    {
        return;
    }
    if (lid < 16u)
    {
        atomicStore(&totals[lid], 0u); // workgroup memory may start uninitialised
    }
    workgroupBarrier();

    let first = group * SORT_GROUP_BLOCKS + lid * SORT_BLOCKS_PER_INVOCATION;
    let end = min(first + SORT_BLOCKS_PER_INVOCATION, blocks);
    var a0 = vec4<u32>(0u);
    var a1 = vec4<u32>(0u);
    var a2 = vec4<u32>(0u);
    var a3 = vec4<u32>(0u);
    for (var b = first; b < end; b++)
    {
        let o = b * 16u;
        a0 += vec4<u32>(counts[o], counts[o + 1u], counts[o + 2u], counts[o + 3u]);
        a1 += vec4<u32>(counts[o + 4u], counts[o + 5u], counts[o + 6u], counts[o + 7u]);
        a2 += vec4<u32>(counts[o + 8u], counts[o + 9u], counts[o + 10u], counts[o + 11u]);
        a3 += vec4<u32>(counts[o + 12u], counts[o + 13u], counts[o + 14u], counts[o + 15u]);
    }
    let s0 = subgroupAdd(a0);
    let s1 = subgroupAdd(a1);
    let s2 = subgroupAdd(a2);
    let s3 = subgroupAdd(a3);
    if (subgroupElect())
    {
        for (var k = 0u; k < 4u; k++)
        {
            atomicAdd(&totals[k], s0[k]);
            atomicAdd(&totals[4u + k], s1[k]);
            atomicAdd(&totals[8u + k], s2[k]);
            atomicAdd(&totals[12u + k], s3[k]);
        }
    }
    workgroupBarrier();

    if (lid < 16u)
    {
        reduced[group * 16u + lid] = atomicLoad(&totals[lid]);
    }
}
