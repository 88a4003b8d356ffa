#pragma once

// The command line of splat-simplify: IN OUT and the Simplify panel's parameters, each refused
// outside the range the panel allows, and the merge criterion (the panel's is "distance").
//
//   splat-simplify IN OUT [--ratio R] [--sh-degree D|keep] [--knn K] [--merge-cap C]
//                         [--opacity-threshold T] [--sor-neighbors N] [--sor-std-ratio S]
//                         [--merge-by coverage|contribution]

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "simplify/simplify_options.h"

namespace vexa::tools
{

inline constexpr const char* kSimplifyUsage =
    "usage: splat-simplify IN OUT [--ratio 0.01..1] [--sh-degree 0..3|keep] [--knn 1..64] [--merge-cap 0.01..0.5]\n"
    "                      [--opacity-threshold 0..1] [--sor-neighbors 0..256] [--sor-std-ratio 0.1..10]\n"
    "                      [--merge-by coverage|contribution]\n";

struct SimplifyCommand
{
    std::filesystem::path input;
    std::filesystem::path output;
    simplify::SimplifyOptions options; // the panel's defaults unless an option says otherwise
};

// Parses the arguments after the program name into `command`. Returns "" or the message naming the
// first bad argument.
std::string parseSimplifyCommand(std::span<const std::string_view> arguments, SimplifyCommand& command);

} // namespace vexa::tools
