#pragma once

namespace orvel::engine
{

/** How long an object the audio thread may still be reading is kept after it was replaced,
    before the message thread deletes it. */
inline constexpr double retireDelayMs = 500.0;
inline constexpr double retireDelaySeconds = retireDelayMs / 1000.0;

} // namespace orvel::engine
