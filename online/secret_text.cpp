#include "online/secret_text.h"

#include <string.h>

namespace vexa
{

void SecretText::wipe()
{
    // explicit_bzero is not optimised away like a plain fill before the memory is freed
    if (!value.empty())
        explicit_bzero(value.data(), value.size());
    value.clear();
}

} // namespace vexa
