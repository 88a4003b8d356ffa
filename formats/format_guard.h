#pragma once

// The reader and writer boundary: no exception leaves the format library. Whatever the body throws
// from the standard family (std::bad_alloc included) becomes the result's message "<prefix>: <what>".

#include <exception>
#include <string_view>

#include <fmt/format.h>

namespace tes
{

// Runs `body` (returning Result) and returns its result, or Result::fromError("<prefix>: <what>") when
// it throws a std::exception.
template <typename Result, typename Body> Result guardFormatCall(std::string_view prefix, Body&& body)
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        return Result::fromError(fmt::format("{}: {}", prefix, e.what()));
    }
}

} // namespace tes
