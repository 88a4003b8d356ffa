// Turns the frame's GPU counters into indirect dispatch arguments and clamped counts, so no count
// is read back during a frame. Workgroup counts above 65535 are split over x and y.

@group(0) @binding(0) var<storage, read> num_visible: u32;
@group(0) @binding(1) var<storage, read> num_isects: u32;
@group(0) @binding(2) var<storage, read> isect_capacity: u32;
@group(0) @binding(3) var<storage, read_write> dispatch_meta: array<u32, DISPATCH_META_WORDS>;

const MAX_PER_DIM: u32 = 65535u;

// The layout of dispatch_meta in u32 words; the host reads the same words (a test compares these
// constants with its table).
const DISPATCH_META_WORDS: u32 = 512u;
const ELEMENT_GROUPS_WORD: u32 = 0u;         // one invocation per visible splat
const BLOCK_SUMS_GROUPS_WORD: u32 = 64u;     // first block sums
const BLOCK_SUMS2_GROUPS_WORD: u32 = 128u;   // second block sums
const TILE_OFFSETS_GROUPS_WORD: u32 = 192u;  // tile offsets
const BLOCK_COUNT_WORD: u32 = 256u;          // first-level block count
const CLAMPED_WORD: u32 = 384u;              // intersections processed
const ADD2_GROUPS_WORD: u32 = 448u;          // second-level add

fn ceil_div(a: u32, b: u32) -> u32 {
    return a / b + select(0u, 1u, a % b != 0u);
}

fn put_groups(word: u32, groups: u32) {
    var xyz = vec3<u32>(0u, 1u, 1u);
    if (groups > 0u) {
        let y = ceil_div(groups, MAX_PER_DIM);
        xyz = vec3<u32>(ceil_div(groups, y), y, 1u);
    }
    dispatch_meta[word] = xyz.x;
    dispatch_meta[word + 1u] = xyz.y;
    dispatch_meta[word + 2u] = xyz.z;
}

@compute @workgroup_size(1)
fn main() {
    let visible = num_visible;
    let blocks = ceil_div(visible, 256u);
    let blocks2 = ceil_div(blocks, 256u);
    let clamped = min(num_isects, isect_capacity);
    put_groups(ELEMENT_GROUPS_WORD, blocks);
    put_groups(BLOCK_SUMS_GROUPS_WORD, blocks2);
    put_groups(BLOCK_SUMS2_GROUPS_WORD, ceil_div(blocks2, 256u));
    put_groups(TILE_OFFSETS_GROUPS_WORD, ceil_div(clamped, 256u));
    dispatch_meta[BLOCK_COUNT_WORD] = blocks;
    dispatch_meta[CLAMPED_WORD] = clamped;
    put_groups(ADD2_GROUPS_WORD, blocks2);
}
