#pragma once

// Sets (or unsets) an environment variable for a test's lifetime and restores the previous state.

#include <cstdlib>
#include <optional>
#include <string>

namespace vexa::test
{

class ScopedEnv
{
public:
    // `value` null: the variable is unset while the object lives.
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (previous)
            setenv(name.c_str(), previous->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

} // namespace vexa::test
