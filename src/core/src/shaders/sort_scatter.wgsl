// Writes every key of a block and its value to its sorted position for this digit. Each invocation
// owns 16 consecutive keys, so the position of a key is: the block's start for its digit, plus the
// keys of that digit owned by earlier invocations, plus those before it in its own run. Equal digits
// thus keep their input order (stable).
// Subgroup variant: invocations are ranked densely through subgroup operations and a workgroup
// counter (run r belongs to rank r), so no subgroup size or layout is assumed; subgroup exclusive
// adds give the prefix inside a subgroup and the totals of earlier subgroups come from workgroup memory.

@group(0) @binding(0) var<storage, read> shift: u32;
@group(0) @binding(1) var<storage, read> keyCount: u32;
@group(0) @binding(2) var<storage, read> keysIn: array<u32>;
@group(0) @binding(3) var<storage, read> valuesIn: array<u32>;
@group(0) @binding(4) var<storage, read> counts: array<u32>;
@group(0) @binding(5) var<storage, read_write> keysOut: array<u32>;
@group(0) @binding(6) var<storage, read_write> valuesOut: array<u32>;

var<workgroup> blockStart: array<u32, 16>;
var<workgroup> rankCounter: atomic<u32>;
var<workgroup> slotCounter: atomic<u32>;
var<workgroup> slotBase: array<u32, 64>;
var<workgroup> slotTotals: array<vec4<u32>, 128>; // two packed halves per subgroup

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(num_workgroups) workgroupCount: vec3<u32>,
        @builtin(local_invocation_index) lid: u32)
{
    let block = sortBlockIndex(workgroupId, workgroupCount);
    let n = min(min(keyCount, arrayLength(&keysIn)), arrayLength(&valuesIn));
    if (block >= sortBlockCount(n) || block >= arrayLength(&counts) / 16u)
    {
        return;
    }
    if (lid < 16u)
    {
        blockStart[lid] = counts[block * 16u + lid];
    }
    if (lid == 0u)
    {
        atomicStore(&rankCounter, 0u);
        atomicStore(&slotCounter, 0u);
    }
    workgroupBarrier();

    let laneRank = subgroupExclusiveAdd(1u);
    let laneCount = subgroupAdd(1u);
    var base = 0u;
    if (laneRank == 0u)
    {
        base = atomicAdd(&rankCounter, laneCount);
    }
    base = subgroupBroadcastFirst(base);
    let rank = base + laneRank;

    let s = shift;
    let first = block * SORT_BLOCK_KEYS + rank * SORT_KEYS_PER_INVOCATION;
    let end = min(first + SORT_KEYS_PER_INVOCATION, n);
    let digits = sortCountDigits(&keysIn, first, end, 1u, s);
    var offsets = PackedDigits(subgroupExclusiveAdd(digits.lo), subgroupExclusiveAdd(digits.hi));
    let totalLo = subgroupAdd(digits.lo);
    let totalHi = subgroupAdd(digits.hi);
    if (laneRank == 0u)
    {
        let slot = atomicAdd(&slotCounter, 1u);
        slotBase[slot] = base;
        slotTotals[slot * 2u] = totalLo;
        slotTotals[slot * 2u + 1u] = totalHi;
    }
    workgroupBarrier();

    let slots = atomicLoad(&slotCounter);
    for (var j = 0u; j < slots; j++)
    {
        if (slotBase[j] < base)
        {
            offsets = packedAdd(offsets, PackedDigits(slotTotals[j * 2u], slotTotals[j * 2u + 1u]));
        }
    }

    sortScatterRun(&keysIn, &valuesIn, &keysOut, &valuesOut, &blockStart, first, end, s, offsets);
}
