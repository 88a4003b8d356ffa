/*
 * Reads an environment variable as a switch: unset, empty or exactly "0" is off, so "00" and
 * "false" are on.
 */
#include "src/core/env_flag.h"

#include <cstdlib>

namespace vexa
{

bool envFlagEnabled(const char* name)
{
    if (name == nullptr)
        return false;
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0')
        return false;
    return !(value[0] == '0' && value[1] == '\0');
}

} // namespace vexa
