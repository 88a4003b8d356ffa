#pragma once

// The user texts of the Simplify panel made from the simplifier's own texts: its failure messages
// and its progress stage texts, in the current language.

#include <string>
#include <string_view>

namespace vexa
{

// The short user text of a failure message: the simplifier's fixed messages map to translated short
// texts (an empty message to "Simplify failed"); any other message is returned as it is.
std::string simplifyErrorText(std::string_view message);

// A stage text in the current language. Fixed stages are translated whole; "Pass N: <step>" keeps
// its number and translates "Pass" and the step, and "Pass N: merging X pairs" also keeps X.
std::string translateSimplifyStage(std::string_view stage);

} // namespace vexa
