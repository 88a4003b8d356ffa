#pragma once

// The outcome line a panel shows of its last file operation (bookmark import and export, workspace
// load and save); empty when there is nothing to say.

#include <string>

namespace vexa
{

struct FileNotice
{
    std::string text;
    bool failure = false; // red; else the disabled colour
};

} // namespace vexa
