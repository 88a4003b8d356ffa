#pragma once

// Shortening a text to a width by taking out its middle, without ImGui: lists of user-given names
// ("Bookmark View 1", "Bookmark View 2") keep both ends, so the names still read apart.

#include <functional>
#include <string>
#include <string_view>

namespace vexa
{

// Measures a UTF-8 text, in the units of the width it is fitted to.
using TextWidthFn = std::function<float(std::string_view)>;

// `text` when `width(text)` is at most `maxWidth`; otherwise its first and last code points around
// `ellipsis`, as many as fit (one more at the end than at the start when they cannot be even, since
// names tend to differ at their ends), and just `ellipsis` when not even one of each fits. Cuts fall
// between UTF-8 code points only; bytes that are not valid UTF-8 count as one code point each.
std::string elideMiddle(std::string_view text, float maxWidth, std::string_view ellipsis, const TextWidthFn& width);

} // namespace vexa
