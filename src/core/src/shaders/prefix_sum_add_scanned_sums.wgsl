// Adds to every element of block k > 0 the scanned total of the blocks before it.

fn add_element(i: u32, n: u32, base: u32) {
    if (i < n) {
        scan_out[i] = scan_out[i] + base;
    }
}

@compute @workgroup_size(32)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lane: u32) {
    let block = scan_block(wid, nwg);
    let n = min(element_count, arrayLength(&scan_out));
    if (block == 0u || block - 1u >= arrayLength(&scan_in)) {
        return; // the whole workgroup alike
    }
    let base = scan_in[block - 1u];
    let first = run_start(block, lane);
    add_element(first, n, base);
    add_element(first + 1u, n, base);
    add_element(first + 2u, n, base);
    add_element(first + 3u, n, base);
    add_element(first + 4u, n, base);
    add_element(first + 5u, n, base);
    add_element(first + 6u, n, base);
    add_element(first + 7u, n, base);
}
