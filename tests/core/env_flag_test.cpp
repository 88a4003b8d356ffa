#include <gtest/gtest.h>

#include "src/core/env_flag.h"
#include "tests/support/scoped_env.h"

namespace
{

// Checks that a variable is on exactly when set, non-empty and not the one text "0", and that a null
// name is off.
TEST(EnvFlagEnabled, OnExactlyWhenSetNonEmptyAndNotZero)
{
    struct Case
    {
        const char* value; // null: unset
        bool enabled;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false},     {"0", false}, {"1", true},  {"yes", true},
        {"00", true},     {"false", true}, {" 0", true}, {"0 ", true}, {"off", true},
    };
    for (const Case& c : cases)
    {
        vexa::test::ScopedEnv env("VEXA_TEST_FLAG", c.value);
        EXPECT_EQ(vexa::envFlagEnabled("VEXA_TEST_FLAG"), c.enabled) << (c.value ? c.value : "(unset)");
    }
    EXPECT_FALSE(vexa::envFlagEnabled(nullptr));
}

} // namespace
