// Projection pass: one invocation per splat. Visible splats take a slot in the compact list
// (workgroup-aggregated, so each workgroup does one global atomic per counter), store their depth
// key and their tile count, and add that count to the frame's intersection total.

@group(0) @binding(0) var<storage, read> transforms: array<f32>;  // 10 floats per splat
@group(0) @binding(1) var<storage, read> opacities: array<f32>;   // logits
@group(0) @binding(2) var<storage, read_write> global_from_compact_gid: array<u32>;
@group(0) @binding(3) var<storage, read_write> depths: array<u32>;
@group(0) @binding(4) var<storage, read_write> num_visible: atomic<u32>;
@group(0) @binding(5) var<storage, read_write> intersect_counts: array<u32>;
@group(0) @binding(6) var<storage, read_write> num_isects: atomic<u32>;
@group(0) @binding(7) var<storage, read_write> sorted_counts: array<u32>;
@group(0) @binding(8) var<uniform> pf: PfUniforms;

var<workgroup> wg_visible: atomic<u32>;
var<workgroup> wg_isects: atomic<u32>;
var<workgroup> wg_base: u32;

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let index = linear_workgroup(wid, nwg) * 256u + lid;
    var visible = false;
    var count = 0u;
    var key = 0u;
    if (index < pf.num_splats) {
        let o = index * 10u;
        let position = vec3<f32>(transforms[o], transforms[o + 1u], transforms[o + 2u]);
        let rotation = vec4<f32>(transforms[o + 3u], transforms[o + 4u], transforms[o + 5u], transforms[o + 6u]);
        let log_scale = vec3<f32>(transforms[o + 7u], transforms[o + 8u], transforms[o + 9u]);
        let g = project_splat(pf, index, position, rotation, log_scale, opacities[index]);
        if (g.visible) {
            visible = true;
            count = tile_count(g);
            key = bitcast<u32>(g.depth); // positive floats order like their bit patterns
        }
    }

    // Workgroup memory is not zeroed for us (the device may run with "disable_workgroup_init").
    if (lid == 0u) {
        atomicStore(&wg_visible, 0u);
        atomicStore(&wg_isects, 0u);
        wg_base = 0u;
    }
    workgroupBarrier();
    var local_slot = 0u;
    if (visible) {
        local_slot = atomicAdd(&wg_visible, 1u);
        atomicAdd(&wg_isects, count);
    }
    workgroupBarrier();
    if (lid == 0u) {
        let n = atomicLoad(&wg_visible);
        if (n > 0u) {
            wg_base = atomicAdd(&num_visible, n);
            atomicAdd(&num_isects, atomicLoad(&wg_isects));
        }
    }
    let base = workgroupUniformLoad(&wg_base);
    if (visible) {
        let slot = base + local_slot;
        global_from_compact_gid[slot] = index;
        depths[slot] = key;
        intersect_counts[index] = count;
    }
}
