// One workgroup: turns the group totals into starting positions. Afterwards reduced[g * 16 + d] is
// the number of keys with a smaller digit plus the keys of digit d in groups before g.
// Subgroup variant: the digit totals are combined with a subgroup exclusive add when the 16 digits
// share one subgroup laid out in invocation order; otherwise through workgroup memory.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read_write> reduced: array<u32>;

var<workgroup> digitTotals: array<u32, 16>;

@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) d: u32, @builtin(subgroup_invocation_id) lane: u32,
        @builtin(subgroup_size) laneCount: u32)
{
    let groups = min(sortGroupCount(sortBlockCount(keyCount)), arrayLength(&reduced) / 16u);

    let running = sortPrefixOverGroups(&reduced, groups, d);
    digitTotals[d] = running;
    workgroupBarrier();

    // one subgroup holding all 16 digits in order: lane d is digit d
    let inOrder = subgroupAll(lane == d) && laneCount >= 16u;
    var digitBase = subgroupExclusiveAdd(running);
    if (!inOrder)
    {
        digitBase = sortSmallerDigits(&digitTotals, d);
    }
    sortAddDigitBase(&reduced, groups, d, digitBase);
}
