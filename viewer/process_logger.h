#pragma once

// The process-wide logger of the viewer program.

#include <memory>

#include <spdlog/logger.h>

namespace vexa
{

// A logger named "null". With `toStderr` it writes every message from debug level up to standard
// error through one sink that serialises its callers, since the loader, the simplify job and the
// online clients log from their own threads; otherwise it discards everything (level off).
std::shared_ptr<spdlog::logger> makeProcessLogger(bool toStderr);

} // namespace vexa
