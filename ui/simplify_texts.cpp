#include "ui/simplify_texts.h"

#include "ui/text_table.h"

namespace vexa
{

namespace
{

struct ErrorMapping
{
    std::string_view message;
    const char* text; // a key of the text table
};

// Exact matches only: a message with anything around it passes through as it is.
constexpr ErrorMapping kErrorTexts[] = {
    {"", "Simplify failed"},
    {"Input scene is empty", "Input scene is empty"},
    {"Splat simplify: input is empty", "Input scene is empty"},
    {"Cancelled", "Cancelled"},
    {"Splat simplify: no visible gaussians after pruning", "No visible gaussians after pruning"},
    {"Splat simplify: no gaussians left after statistical outlier removal",
     "No gaussians left after statistical outlier removal"},
};

// translate() looks texts up by their bytes, so the view is copied into a terminated string first.
std::string translated(std::string_view text)
{
    const std::string key(text);
    return translate(key.c_str());
}

} // namespace

std::string simplifyErrorText(std::string_view message)
{
    for (const ErrorMapping& mapping : kErrorTexts)
        if (message == mapping.message)
            return translate(mapping.text);
    return std::string(message);
}

std::string translateSimplifyStage(std::string_view stage)
{
    constexpr std::string_view kPass = "Pass ";
    constexpr std::string_view kMerging = "merging ";
    constexpr std::string_view kPairs = " pairs";
    const size_t colon = stage.find(": ");
    if (stage.size() > 4 && stage.starts_with(kPass) && colon != std::string_view::npos && colon >= kPass.size())
    {
        const std::string_view number = stage.substr(kPass.size(), colon - kPass.size());
        const std::string_view rest = stage.substr(colon + 2);
        std::string text = std::string(translate("Pass")) + " " + std::string(number) + ": ";
        if (rest.size() >= 15 && rest.starts_with(kMerging))
        {
            const std::string_view count = rest.substr(kMerging.size(), rest.size() - kMerging.size() - kPairs.size());
            return text + translate("merging") + " " + std::string(count) + " " + translate("pairs");
        }
        return text + translated(rest);
    }
    return translated(stage);
}

} // namespace vexa
