// Writes every key of a block and its value to its sorted position for this digit. Invocation l owns
// the 128 consecutive keys from l * 128, so the position of a key is: the block's start for its
// digit, plus the keys of that digit owned by earlier invocations, plus those before it in its own
// run. Equal digits thus keep their input order (stable).
// Subgroup variant: the workgroup is one subgroup; a subgroup exclusive add gives each run's start.

@group(0) @binding(0) var<storage, read> shift: u32;
@group(0) @binding(1) var<storage, read> keyCount: u32;
@group(0) @binding(2) var<storage, read> keysIn: array<u32>;
@group(0) @binding(3) var<storage, read> valuesIn: array<u32>;
@group(0) @binding(4) var<storage, read> counts: array<u32>;
@group(0) @binding(5) var<storage, read_write> keysOut: array<u32>;
@group(0) @binding(6) var<storage, read_write> valuesOut: array<u32>;

// Next free position of each digit for each invocation's run: row lid, written and read by that
// invocation alone, so no barrier is needed.
var<workgroup> next: array<u32, 128>;

// Moves key `index` (when below `end`) to the next free position of its digit.
fn place(index: u32, end: u32, last: u32, s: u32, limit: u32, row: u32)
{
    let i = min(index, last);
    let key = keysIn[i];
    let slot = row + ((key >> s) & 15u);
    let dest = next[slot];
    next[slot] = dest + 1u;
    if (index < end && dest < limit)
    {
        keysOut[dest] = key;
        valuesOut[dest] = valuesIn[i];
    }
}

@compute @workgroup_size(8)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(num_workgroups) workgroupCount: vec3<u32>,
        @builtin(local_invocation_index) lid: u32)
{
    let block = sortBlockIndex(workgroupId, workgroupCount);
    let n = min(min(keyCount, arrayLength(&keysIn)), arrayLength(&valuesIn));
    if (block >= sortBlockCount(n) || block >= arrayLength(&counts) / 16u)
    {
        return;
    }
    let s = shift;
    let last = n - 1u;
    let first = block * SORT_BLOCK_KEYS + lid * SORT_RUN;
    let end = min(first + SORT_RUN, n);
    var c = vec4<u32>(0u);
    for (var i = first; i < end; i += 8u)
    {
        c += sortByteCount8(&keysIn, i, 1u, end, last, s);
    }
    let own = bytesToPacked(c);
    let offsets = PackedDigits(subgroupExclusiveAdd(own.lo), subgroupExclusiveAdd(own.hi));
    let row = lid * 16u;
    for (var d = 0u; d < 16u; d++)
    {
        next[row + d] = counts[block * 16u + d] + packedFieldSelect(offsets, d);
    }
    let limit = min(arrayLength(&keysOut), arrayLength(&valuesOut));
    for (var i = first; i < end; i += 8u)
    {
        place(i, end, last, s, limit, row);
        place(i + 1u, end, last, s, limit, row);
        place(i + 2u, end, last, s, limit, row);
        place(i + 3u, end, last, s, limit, row);
        place(i + 4u, end, last, s, limit, row);
        place(i + 5u, end, last, s, limit, row);
        place(i + 6u, end, last, s, limit, row);
        place(i + 7u, end, last, s, limit, row);
    }
}
