#pragma once

// Line breaking for notices that hold file names, without ImGui: ImGui's own word wrap also breaks
// after punctuation, which cuts "random.spz" into "random." and "spz".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

// The lines of `text` laid out greedily in `maxWidth` (units of `measure`, which gives a text's
// width), broken at spaces and at '\n' only: a word that fits on a line is never split. A word wider
// than a whole line (a long file name in a narrow panel) is the one exception: it starts a line and is
// cut between UTF-8 characters where each line is full, rather than being clipped out of sight. The
// spaces at a break are dropped; an empty text gives no line.
std::vector<std::string> wrapAtSpaces(std::string_view text, float maxWidth,
                                      const std::function<float(std::string_view)>& measure);

} // namespace vexa
