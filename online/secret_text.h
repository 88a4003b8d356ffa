#pragma once

// A secret (the feedback service's bearer token) that cannot be logged or formatted by accident:
// it has no stream or fmt support, and its bytes are wiped when it goes away.

#include <string>

namespace vexa
{

class SecretText
{
public:
    SecretText() = default;
    explicit SecretText(std::string value) : value(std::move(value)) {}
    SecretText(const SecretText&) = default;
    SecretText(SecretText&& other) noexcept : value(std::move(other.value)) { other.wipe(); }
    SecretText& operator=(const SecretText& other)
    {
        if (this != &other)
        {
            wipe();
            value = other.value;
        }
        return *this;
    }
    SecretText& operator=(SecretText&& other) noexcept
    {
        if (this != &other)
        {
            wipe();
            value = std::move(other.value);
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    bool empty() const { return value.empty(); }
    // The secret itself: only for the one place that must send it.
    const std::string& reveal() const { return value; }

private:
    void wipe();
    std::string value;
};

} // namespace vexa
