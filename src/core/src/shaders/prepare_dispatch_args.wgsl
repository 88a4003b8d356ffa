// Turns the frame's GPU counters into indirect dispatch arguments and clamped counts, so no count
// is read back during a frame. Workgroup counts above 65535 are split over x and y.

@group(0) @binding(0) var<storage, read> num_visible: u32;
@group(0) @binding(1) var<storage, read> num_isects: u32;
@group(0) @binding(2) var<storage, read> isect_capacity: u32;
@group(0) @binding(3) var<storage, read_write> dispatch_meta: array<u32, 512>;

const MAX_PER_DIM: u32 = 65535u;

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
    put_groups(0u, blocks);                     // byte 0: one invocation per visible splat
    put_groups(64u, blocks2);                   // byte 256: first block sums
    put_groups(128u, ceil_div(blocks2, 256u));  // byte 512: second block sums
    put_groups(192u, ceil_div(clamped, 256u));  // byte 768: tile offsets
    dispatch_meta[256u] = blocks;               // byte 1024: first-level block count
    dispatch_meta[384u] = clamped;              // byte 1536: intersections processed
    put_groups(448u, blocks2);                  // byte 1792: second-level add
}
