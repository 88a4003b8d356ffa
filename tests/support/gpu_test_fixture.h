#pragma once

// The GPU test fixture: every GPU test derives from GpuTest. The first test of a process creates one
// GpuContext with validation and robustness on (VEXA_GPU_VALIDATION=1) and the optional Subgroups
// and TimestampQuery features; a missing adapter FAILS the test. After each test the fixture
// processes pending events and fails the test when any uncaptured GPU error arrived during it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/gpu_context.h"
#include "src/core/gpu_handle.h"

namespace vexa::test
{

// The process-wide test context (created on first use), or null when no device could be made.
GpuContext* sharedGpuContext();

// The build tree's "shaders" folder.
std::string testShaderDir();

class GpuTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    WGPUDevice device() const { return context->device(); }
    WGPUInstance instance() const { return context->instance(); }

    // A Storage | CopySrc | CopyDst buffer holding `bytes` (padded to 4), labelled `label`.
    GpuBuffer uploadBuffer(std::string_view label, std::span<const uint8_t> bytes,
                           WGPUBufferUsage extraUsage = WGPUBufferUsage_None);
    GpuBuffer uploadWords(std::string_view label, std::span<const uint32_t> words,
                          WGPUBufferUsage extraUsage = WGPUBufferUsage_None);

    // Copies `sizeBytes` at `offsetBytes` of a CopySrc buffer to the CPU (empty on failure, which
    // also fails the test). Submits and waits for all earlier work.
    std::vector<uint8_t> readBuffer(WGPUBuffer buffer, uint64_t offsetBytes, uint64_t sizeBytes);
    std::vector<uint32_t> readWords(WGPUBuffer buffer, uint64_t offsetWords, uint64_t wordCount);

    // Finishes the encoder, submits it and waits until the queue is idle.
    void submitAndWait(GpuCommandEncoder& encoder);
    void waitForIdle();

    // Tells TearDown that the test provokes `count` more uncaptured errors on purpose.
    void expectUncapturedErrors(uint64_t count) { expectedErrors += count; }

    GpuContext* context = nullptr;

private:
    uint64_t errorsAtStart = 0;
    uint64_t expectedErrors = 0;
};

} // namespace vexa::test
