#include <cstdint>

#include <gtest/gtest.h>

#include "ui/imgui_wgpu_backend.h"

namespace
{

// Checks that only a Validation error sets the shader's validation flag; out-of-memory, internal and
// unknown errors (and no error) leave the module in use.
TEST(ImguiShaderScope, OnlyValidationErrorsSetTheFlag)
{
    struct Case
    {
        WGPUPopErrorScopeStatus status;
        WGPUErrorType type;
        int32_t flag;
    };
    const Case cases[] = {
        {WGPUPopErrorScopeStatus_Success, WGPUErrorType_Validation, 1},
        {WGPUPopErrorScopeStatus_Success, WGPUErrorType_NoError, 0},
        {WGPUPopErrorScopeStatus_Success, WGPUErrorType_OutOfMemory, 0},
        {WGPUPopErrorScopeStatus_Success, WGPUErrorType_Internal, 0},
        {WGPUPopErrorScopeStatus_Success, WGPUErrorType_Unknown, 0},
        {WGPUPopErrorScopeStatus_CallbackCancelled, WGPUErrorType_NoError, 0},
        {WGPUPopErrorScopeStatus_Error, WGPUErrorType_NoError, 0},
    };
    for (const Case& c : cases)
    {
        int32_t flag = 0;
        vexa::imguiWgpuOnShaderScopePopped(c.status, c.type, WGPUStringView{nullptr, 0}, &flag, nullptr);
        EXPECT_EQ(flag, c.flag) << "status " << c.status << " type " << c.type;
    }
}

} // namespace
