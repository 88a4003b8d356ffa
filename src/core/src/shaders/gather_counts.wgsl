// Puts the tile counts into depth order: sorted_counts[i] = intersect_counts[global_from_compact_gid[i]].

@group(0) @binding(0) var<storage, read> global_from_compact_gid: array<u32>;
@group(0) @binding(1) var<storage, read> intersect_counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> sorted_counts: array<u32>;
@group(0) @binding(3) var<storage, read> num_visible: u32;

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = (wid.y * nwg.x + wid.x) * 256u + lid;
    if (i < num_visible) {
        sorted_counts[i] = intersect_counts[global_from_compact_gid[i]];
    }
}
