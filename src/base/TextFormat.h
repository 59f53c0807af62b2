#pragma once

namespace orvel
{

/** "yes" or "no", for log lines. */
inline const char* yesNo (bool value) noexcept
{
    return value ? "yes" : "no";
}

} // namespace orvel
