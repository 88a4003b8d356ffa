// One workgroup: turns the group totals into starting positions. Afterwards reduced[g * 16 + d] is
// the number of keys with a smaller digit plus the keys of digit d in groups before g.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read_write> reduced: array<u32>;

var<workgroup> digitTotals: array<u32, 16>;

@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) d: u32)
{
    let groups = min(sortGroupCount(sortBlockCount(keyCount)), arrayLength(&reduced) / 16u);

    // exclusive prefix over the groups, one digit per invocation
    let running = sortPrefixOverGroups(&reduced, groups, d);
    digitTotals[d] = running;
    workgroupBarrier();

    // keys of smaller digits come first
    sortAddDigitBase(&reduced, groups, d, sortSmallerDigits(&digitTotals, d));
}
