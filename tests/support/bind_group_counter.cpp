/*
 * Puts its own wgpuDeviceCreateBindGroup ahead of Dawn's in symbol lookup. A call raises an atomic
 * counter, then goes on with unchanged arguments to the pointer that dlsym found during static
 * initialisation.
 */
#include "tests/support/bind_group_counter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <webgpu/webgpu.h>

namespace
{

using CreateBindGroupFn = WGPUBindGroup (*)(WGPUDevice, const WGPUBindGroupDescriptor*);

// Dawn's own function: the next definition after this executable's in the lookup order.
CreateBindGroupFn dawnCreateBindGroup()
{
    void* next = dlsym(RTLD_NEXT, "wgpuDeviceCreateBindGroup");
    if (!next)
    {
        std::fprintf(stderr, "bind_group_counter: wgpuDeviceCreateBindGroup not found after the executable\n");
        std::abort();
    }
    return reinterpret_cast<CreateBindGroupFn>(next);
}

const CreateBindGroupFn gDawnCreateBindGroup = dawnCreateBindGroup();
std::atomic<uint64_t> gCreated{0};

} // namespace

extern "C" WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, const WGPUBindGroupDescriptor* descriptor)
{
    // Relaxed order is enough because the count guards no other data. It rises before the call is
    // forwarded, so failed creations count too.
    gCreated.fetch_add(1, std::memory_order_relaxed);
    return gDawnCreateBindGroup(device, descriptor);
}

namespace vexa::test
{

uint64_t bindGroupsCreated()
{
    return gCreated.load(std::memory_order_relaxed);
}

} // namespace vexa::test
