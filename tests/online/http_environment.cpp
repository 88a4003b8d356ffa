// libcurl is initialised once for the test process, as the program does at start.

#include <gtest/gtest.h>

#include "online/http_transport.h"

namespace
{

class HttpEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(vexa::initHttpTransport()); }
    void TearDown() override { vexa::shutdownHttpTransport(); }
};

const ::testing::Environment* const kHttpEnvironment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

} // namespace
