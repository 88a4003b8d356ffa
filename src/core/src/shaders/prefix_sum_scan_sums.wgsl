// Block sums: for each of the ceil(count / 256) blocks of a block-scanned input, its total (the
// block's last element), scanned inclusively within chunks of 256 blocks.

// Total of block b of the first n elements of scan_in, 0 for a block past them.
fn block_total(b: u32, n: u32) -> u32 {
    let blocks = (n + SCAN_BLOCK - 1u) / SCAN_BLOCK;
    return select(0u, scan_in[min(b * SCAN_BLOCK + SCAN_BLOCK - 1u, max(n, 1u) - 1u)], b < blocks);
}

@compute @workgroup_size(32)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lane: u32) {
    let n = min(element_count, arrayLength(&scan_in));
    let first = run_start(scan_block(wid, nwg), lane);
    let run = Run(vec4<u32>(block_total(first, n), block_total(first + 1u, n), block_total(first + 2u, n),
                            block_total(first + 3u, n)),
                  vec4<u32>(block_total(first + 4u, n), block_total(first + 5u, n), block_total(first + 6u, n),
                            block_total(first + 7u, n)));
    let blocks = min((n + SCAN_BLOCK - 1u) / SCAN_BLOCK, arrayLength(&scan_out));
    store_run(first, blocks, workgroup_scan_run(run, lane));
}
